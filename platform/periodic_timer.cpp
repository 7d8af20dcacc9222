// The periodic timer on standard threads, for platforms without a timer of
// their own (Windows has one: platform/windows/periodic_timer.cpp).
#include "platform/periodic_timer.h"

#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t PERIOD_MIN = 1;
constexpr uint32_t PERIOD_MAX = 1000000;

struct TimerEvent {
  uint32_t nId;
  Clock::duration period;
  TimerProcFn pfnProc;
  void* pUser;
  Clock::time_point start;
  std::mutex lock;
  std::condition_variable cond;
  bool bKilled = false;
  bool bKicked = false;
  CThread thread;
};

// Guards g_events and g_nLastTimerId. Kicks, one for each message that
// arrives on any port, only look up their event: they share the lock and
// hold up no other kick.
std::shared_mutex g_eventsLock;
// nullptr: an id taken by an event whose thread is being started.
std::map<uint32_t, TimerEvent*> g_events;
uint32_t g_nLastTimerId = 0;
std::atomic<uint32_t> g_nPeriodRequests{0};
// Set once for the whole life of a timer thread and null on other threads, which is how
// TimerKillEvent recognises a call from the event's own tick.
thread_local const TimerEvent* t_pTicking = nullptr;

unsigned TimerThreadProc(void* pParam) {
  TimerEvent& event = *static_cast<TimerEvent*>(pParam);
  t_pTicking = &event;
  Clock::time_point next = event.start + event.period;
  std::unique_lock<std::mutex> guard(event.lock);
  for (;;) {
    event.cond.wait_until(guard, next, [&] { return event.bKilled || event.bKicked; });
    if (event.bKilled)
      return 0;
    event.bKicked = false;
    guard.unlock();
    event.pfnProc(event.pUser);
    guard.lock();
    // Ticks stay on the grid start + k x period; those that fell due while
    // this one ran are dropped. A kicked tick leaves the grid as it was.
    const Clock::time_point now = Clock::now();
    if (next <= now)
      next += event.period * ((now - next) / event.period + 1);
  }
}

} // namespace

int TimerGetDevCaps(TimerCaps* pCaps) {
  if (!pCaps)
    return TIMER_REFUSED;
  pCaps->nPeriodMin = PERIOD_MIN;
  pCaps->nPeriodMax = PERIOD_MAX;
  return TIMER_NOERROR;
}

int TimerRequestPeriod(uint32_t nPeriod) {
  if (nPeriod < PERIOD_MIN || nPeriod > PERIOD_MAX)
    return TIMER_REFUSED;
  ++g_nPeriodRequests;
  return TIMER_NOERROR;
}

int TimerReleasePeriod(uint32_t nPeriod) {
  if (nPeriod < PERIOD_MIN || nPeriod > PERIOD_MAX)
    return TIMER_REFUSED;
  uint32_t nCount = g_nPeriodRequests.load();
  do {
    if (nCount == 0)
      return TIMER_REFUSED; // no request to release
  } while (!g_nPeriodRequests.compare_exchange_weak(nCount, nCount - 1));
  return TIMER_NOERROR;
}

uint32_t TimerGetPeriodRequests() { return g_nPeriodRequests.load(); }

uint32_t TimerSetEvent(uint32_t nPeriodMs, uint32_t nResolution, TimerProcFn pfnProc,
                       void* pUser, unsigned nFlags) {
  (void)nResolution;
  if (nPeriodMs < PERIOD_MIN || nPeriodMs > PERIOD_MAX || !pfnProc || !(nFlags & TIMER_PERIODIC))
    return 0;
  auto* pEvent = new (std::nothrow) TimerEvent;
  if (!pEvent)
    return 0;
  pEvent->period = std::chrono::milliseconds(nPeriodMs);
  pEvent->pfnProc = pfnProc;
  pEvent->pUser = pUser;
  pEvent->start = Clock::now();
  {
    std::lock_guard<std::shared_mutex> guard(g_eventsLock);
    do { // the next id that is neither 0 nor in use
      ++g_nLastTimerId;
    } while (g_nLastTimerId == 0 || g_events.count(g_nLastTimerId));
    pEvent->nId = g_nLastTimerId;
    g_events[pEvent->nId] = nullptr;
  }
  // Outside the lock: starting a thread takes a while, and the kicks of the
  // other events must not wait for it.
  const bool bStarted = pEvent->thread.Start(&TimerThreadProc, pEvent);
  const uint32_t nId = pEvent->nId;
  std::lock_guard<std::shared_mutex> guard(g_eventsLock);
  if (!bStarted) {
    g_events.erase(nId);
    delete pEvent;
    return 0;
  }
  g_events[nId] = pEvent;
  return nId;
}

int TimerKickEvent(uint32_t nTimerId) {
  std::shared_lock<std::shared_mutex> guard(g_eventsLock);
  const auto it = g_events.find(nTimerId);
  if (it == g_events.end() || !it->second)
    return TIMER_REFUSED;
  TimerEvent& event = *it->second;
  {
    std::lock_guard<std::mutex> eventGuard(event.lock);
    event.bKicked = true;
  }
  event.cond.notify_all();
  return TIMER_NOERROR;
}

int TimerKillEvent(uint32_t nTimerId) {
  if (t_pTicking && t_pTicking->nId == nTimerId)
    return TIMER_REFUSED;
  TimerEvent* pEvent;
  {
    std::lock_guard<std::shared_mutex> guard(g_eventsLock);
    auto it = g_events.find(nTimerId);
    if (it == g_events.end() || !it->second)
      return TIMER_REFUSED;
    pEvent = it->second;
    g_events.erase(it);
  }
  {
    std::lock_guard<std::mutex> guard(pEvent->lock);
    pEvent->bKilled = true;
  }
  pEvent->cond.notify_all();
  pEvent->thread.Join();
  delete pEvent;
  return TIMER_NOERROR;
}
