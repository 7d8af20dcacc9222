// The platform's periodic timer. Each event ticks on a thread of its own,
// one tick at a time; ticks that fall due while a tick still runs are
// dropped, not queued up. A kick runs the next tick at once, between the
// ticks of the period. KillEvent waits for a running tick to end, and no
// tick starts after it has returned.
#pragma once

#include <cstdint>

struct TimerCaps {
  uint32_t nPeriodMin;
  uint32_t nPeriodMax;
};

// Results of the timer functions.
constexpr int TIMER_NOERROR = 0;
constexpr int TIMER_REFUSED = 1; // bad argument, unknown event, unmatched release

constexpr unsigned TIMER_PERIODIC = 1;
constexpr unsigned TIMER_KILL_SYNCHRONOUS = 0x100;

// A tick: the user value given to TimerSetEvent.
using TimerProcFn = void (*)(void* pUser);

int TimerGetDevCaps(TimerCaps* pCaps);
// Asks for the timer's resolution to be nPeriod ms until the matching
// release. Where the clock is always fine enough (the timer on standard
// threads) the requests are only counted.
int TimerRequestPeriod(uint32_t nPeriod);
int TimerReleasePeriod(uint32_t nPeriod);
// Period requests made and not yet released, for tests of their balance.
uint32_t TimerGetPeriodRequests();
// Returns the new event's id (never 0), or 0 when refused. Only periodic
// events are offered (TIMER_PERIODIC in nFlags), and every kill is
// synchronous; nResolution is not needed.
uint32_t TimerSetEvent(uint32_t nPeriodMs, uint32_t nResolution, TimerProcFn pfnProc,
                       void* pUser, unsigned nFlags);
// Asks for a tick now, on the event's thread as every tick, so that work
// that has just arrived waits for no period; the period's own ticks keep
// their times. While a tick runs, the next one follows as soon as it ends;
// kicks given before a tick starts make one tick. Any thread, the event's
// own tick included; TIMER_REFUSED for an unknown event.
int TimerKickEvent(uint32_t nTimerId);
// Ends the event once a running tick has ended. Refused from inside the
// event's own tick, which it would wait for.
int TimerKillEvent(uint32_t nTimerId);
