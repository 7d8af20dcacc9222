// The periodic timer on the Windows multimedia timer. Its callbacks run on
// the platform's timer thread, one at a time; a callback whose tick fell due
// while the previous tick still ran is dropped here, so late ticks never run
// back to back.
#include "platform/periodic_timer.h"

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
  uintptr_t nUser;
  Clock::duration period;
  Clock::time_point start;
  // Touched only by the platform's timer thread.
  int64_t nLastSlot = 0;
  Clock::time_point lastEnd;
};

std::mutex g_eventsLock; // guards g_events
std::map<uint32_t, TimerEvent*> g_events;
std::atomic<uint32_t> g_nPeriodRequests{0};
thread_local uint32_t t_nTicking = 0;

void CALLBACK TimerCallback(UINT nTimerId, UINT nMsg, DWORD_PTR nUser, DWORD_PTR, DWORD_PTR) {
  auto& event = *reinterpret_cast<TimerEvent*>(nUser);
  const Clock::time_point now = Clock::now();
  // The tick on the grid start + k x period nearest to now; each runs once,
  // and only when it fell due after the last tick had ended.
  const int64_t nSlot = (now - event.start + event.period / 2) / event.period;
  const Clock::time_point due = event.start + event.period * nSlot;
  if (nSlot <= event.nLastSlot || (event.nLastSlot > 0 && due <= event.lastEnd))
    return;
  event.nLastSlot = nSlot;
  // The platform's clock is coarser than ours: a tick never runs before it
  // is due.
  // (A sleep may end early by a fraction of a millisecond, too.)
  while (Clock::now() < due)
    std::this_thread::sleep_until(due);
  t_nTicking = nTimerId;
  event.pfnProc(nTimerId, nMsg, event.nUser, 0, 0);
  t_nTicking = 0;
  event.lastEnd = Clock::now();
}

} // namespace

int TimerGetDevCaps(TimerCaps* pCaps) {
  if (!pCaps)
    return TIMER_NOCANDO;
  TIMECAPS caps = {};
  if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR)
    return TIMER_NOCANDO;
  pCaps->nPeriodMin = caps.wPeriodMin;
  pCaps->nPeriodMax = caps.wPeriodMax;
  return TIMER_NOERROR;
}

int TimerBeginPeriod(uint32_t nPeriod) {
  if (timeBeginPeriod(nPeriod) != TIMERR_NOERROR)
    return TIMER_NOCANDO;
  ++g_nPeriodRequests;
  return TIMER_NOERROR;
}

int TimerEndPeriod(uint32_t nPeriod) {
  // Only requests of ours are ended: the platform's count is shared by the
  // whole process.
  uint32_t nCount = g_nPeriodRequests.load();
  do {
    if (nCount == 0)
      return TIMER_NOCANDO;
  } while (!g_nPeriodRequests.compare_exchange_weak(nCount, nCount - 1));
  if (timeEndPeriod(nPeriod) != TIMERR_NOERROR) {
    ++g_nPeriodRequests;
    return TIMER_NOCANDO;
  }
  return TIMER_NOERROR;
}

uint32_t TimerGetPeriodRequests() { return g_nPeriodRequests.load(); }

uint32_t TimerSetEvent(uint32_t nPeriodMs, uint32_t nResolution, TimerProcFn pfnProc,
                       uintptr_t nUser, unsigned nFlags) {
  if (nPeriodMs == 0 || !pfnProc || !(nFlags & TIMER_PERIODIC))
    return 0;
  auto* pEvent = new (std::nothrow) TimerEvent{pfnProc, nUser, std::chrono::milliseconds(nPeriodMs),
                                               Clock::now(), 0, {}};
  if (!pEvent)
    return 0;
  // Held across the creation, so that a kill of the new id finds it.
  std::lock_guard<std::mutex> guard(g_eventsLock);
  const MMRESULT nId = timeSetEvent(nPeriodMs, nResolution, &TimerCallback,
                                    reinterpret_cast<DWORD_PTR>(pEvent),
                                    TIME_PERIODIC | TIME_KILL_SYNCHRONOUS | TIME_CALLBACK_FUNCTION);
  if (nId == 0) {
    delete pEvent;
    return 0;
  }
  g_events[nId] = pEvent;
  return nId;
}

int TimerKillEvent(uint32_t nTimerId) {
  if (nTimerId != 0 && t_nTicking == nTimerId)
    return TIMER_NOCANDO;
  TimerEvent* pEvent;
  {
    std::lock_guard<std::mutex> guard(g_eventsLock);
    const auto it = g_events.find(nTimerId);
    if (it == g_events.end())
      return TIMER_NOCANDO;
    pEvent = it->second;
    g_events.erase(it);
  }
  // Synchronous: a running callback has ended when it returns.
  timeKillEvent(nTimerId);
  delete pEvent;
  return TIMER_NOERROR;
}
