// The periodic timer on the Windows multimedia timer. The multimedia timer
// sets a kernel event of ours every period, and a thread of the event's own
// waits for it and runs the ticks, one at a time; a kick sets the same
// kernel event, so a kicked tick runs on that thread too. A tick whose time
// fell due while the previous tick still ran is dropped, so late ticks never
// run back to back.
#include "platform/periodic_timer.h"

#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include <windows.h>
#include <mmsystem.h>

namespace {

using Clock = std::chrono::steady_clock;

struct TimerEvent {
  TimerProcFn pfnProc;
  void* pUser;
  Clock::duration period;
  Clock::time_point start;
  HANDLE hWake = nullptr; // auto-reset: set every period and by each kick
  uint32_t nId = 0;
  std::atomic<bool> bKicked{false};
  std::atomic<bool> bKilled{false};
  CThread thread;
  // Touched only by the event's thread.
  int64_t nLastSlot = 0;
  Clock::time_point lastEnd;
};

std::mutex g_eventsLock; // guards g_events
std::map<uint32_t, TimerEvent*> g_events;
std::atomic<uint32_t> g_nPeriodRequests{0};
thread_local uint32_t t_nTicking = 0;

unsigned TickThreadProc(void* pParam) {
  auto& event = *static_cast<TimerEvent*>(pParam);
  t_nTicking = event.nId;
  for (;;) {
    WaitForSingleObject(event.hWake, INFINITE);
    if (event.bKilled)
      return 0;
    if (!event.bKicked.exchange(false)) {
      const Clock::time_point now = Clock::now();
      // The tick on the grid start + k x period nearest to now; each runs
      // once, and only when it fell due after the last tick had ended.
      const int64_t nSlot = (now - event.start + event.period / 2) / event.period;
      const Clock::time_point due = event.start + event.period * nSlot;
      if (nSlot <= event.nLastSlot || (event.nLastSlot > 0 && due <= event.lastEnd))
        continue;
      event.nLastSlot = nSlot;
      // The platform's clock is coarser than ours: a tick never runs before
      // it is due. (A sleep may end early by a fraction of a millisecond,
      // too.)
      while (Clock::now() < due)
        std::this_thread::sleep_until(due);
    }
    event.pfnProc(event.pUser);
    event.lastEnd = Clock::now();
  }
}

} // namespace

int TimerGetDevCaps(TimerCaps* pCaps) {
  if (!pCaps)
    return TIMER_REFUSED;
  TIMECAPS caps = {};
  if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR)
    return TIMER_REFUSED;
  pCaps->nPeriodMin = caps.wPeriodMin;
  pCaps->nPeriodMax = caps.wPeriodMax;
  return TIMER_NOERROR;
}

int TimerRequestPeriod(uint32_t nPeriod) {
  if (timeBeginPeriod(nPeriod) != TIMERR_NOERROR)
    return TIMER_REFUSED;
  ++g_nPeriodRequests;
  return TIMER_NOERROR;
}

int TimerReleasePeriod(uint32_t nPeriod) {
  // Only requests of ours are ended: the platform's count is shared by the
  // whole process.
  uint32_t nCount = g_nPeriodRequests.load();
  do {
    if (nCount == 0)
      return TIMER_REFUSED;
  } while (!g_nPeriodRequests.compare_exchange_weak(nCount, nCount - 1));
  if (timeEndPeriod(nPeriod) != TIMERR_NOERROR) {
    ++g_nPeriodRequests;
    return TIMER_REFUSED;
  }
  return TIMER_NOERROR;
}

uint32_t TimerGetPeriodRequests() { return g_nPeriodRequests.load(); }

uint32_t TimerSetEvent(uint32_t nPeriodMs, uint32_t nResolution, TimerProcFn pfnProc,
                       void* pUser, unsigned nFlags) {
  if (nPeriodMs == 0 || !pfnProc || !(nFlags & TIMER_PERIODIC))
    return 0;
  auto* pEvent = new (std::nothrow) TimerEvent;
  if (!pEvent)
    return 0;
  pEvent->pfnProc = pfnProc;
  pEvent->pUser = pUser;
  pEvent->period = std::chrono::milliseconds(nPeriodMs);
  pEvent->start = Clock::now();
  pEvent->hWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!pEvent->hWake) {
    delete pEvent;
    return 0;
  }
  // Held across the creation, so that a kill or kick of the new id finds it.
  std::lock_guard<std::mutex> guard(g_eventsLock);
  // Synchronous kill: once timeKillEvent has returned, the kernel event is
  // set no more and can be closed.
  const MMRESULT nId =
      timeSetEvent(nPeriodMs, nResolution, reinterpret_cast<LPTIMECALLBACK>(pEvent->hWake), 0,
                   TIME_PERIODIC | TIME_KILL_SYNCHRONOUS | TIME_CALLBACK_EVENT_SET);
  if (nId == 0) {
    CloseHandle(pEvent->hWake);
    delete pEvent;
    return 0;
  }
  // The thread starts once the id is known; a period that ends first leaves
  // the kernel event set for it.
  pEvent->nId = nId;
  if (!pEvent->thread.Start(&TickThreadProc, pEvent)) {
    timeKillEvent(nId);
    CloseHandle(pEvent->hWake);
    delete pEvent;
    return 0;
  }
  g_events[nId] = pEvent;
  return nId;
}

int TimerKickEvent(uint32_t nTimerId) {
  std::lock_guard<std::mutex> guard(g_eventsLock);
  const auto it = g_events.find(nTimerId);
  if (it == g_events.end())
    return TIMER_REFUSED;
  it->second->bKicked = true;
  SetEvent(it->second->hWake);
  return TIMER_NOERROR;
}

int TimerKillEvent(uint32_t nTimerId) {
  if (nTimerId != 0 && t_nTicking == nTimerId)
    return TIMER_REFUSED;
  TimerEvent* pEvent;
  {
    std::lock_guard<std::mutex> guard(g_eventsLock);
    const auto it = g_events.find(nTimerId);
    if (it == g_events.end())
      return TIMER_REFUSED;
    pEvent = it->second;
    g_events.erase(it);
  }
  timeKillEvent(nTimerId);
  pEvent->bKilled = true;
  SetEvent(pEvent->hWake);
  pEvent->thread.Join(); // a running tick ends first
  CloseHandle(pEvent->hWake);
  delete pEvent;
  return TIMER_NOERROR;
}
