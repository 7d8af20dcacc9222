// The platform's periodic timer. Each event ticks on a thread of its own,
// one tick at a time; ticks that fall due while a tick still runs are
// dropped, not queued up. KillEvent waits for a running tick to end, and no
// tick starts after it has returned.
#pragma once

#include <cstdint>

struct TimerCaps {
  uint32_t nPeriodMin;
  uint32_t nPeriodMax;
};

constexpr unsigned TIMER_PERIODIC = 1;
constexpr unsigned TIMER_KILL_SYNCHRONOUS = 0x100;

using TimerProcFn = void (*)(uint32_t nTimerId, uint32_t nMsg, uintptr_t nUser,
                             uintptr_t nParam1, uintptr_t nParam2);

int TimerGetDevCaps(TimerCaps* pCaps);
int TimerBeginPeriod(uint32_t nPeriod);
int TimerEndPeriod(uint32_t nPeriod);
// Returns the new event's id (never 0), or 0 when refused.
uint32_t TimerSetEvent(uint32_t nPeriodMs, uint32_t nResolution, TimerProcFn pfnProc,
                       uintptr_t nUser, unsigned nFlags);
int TimerKillEvent(uint32_t nTimerId);
