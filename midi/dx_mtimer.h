// One periodic event of the platform timer.
#pragma once

#include "platform/periodic_timer.h"

#include <atomic>
#include <cstdint>

class CDxMTimer {
public:
  CDxMTimer();
  ~CDxMTimer();
  CDxMTimer(const CDxMTimer&) = delete;
  CDxMTimer& operator=(const CDxMTimer&) = delete;

  // Every nPeriodMs, pfnCallback runs with nUser on the timer's thread.
  // Returns the event's id, 0 when the platform refused it.
  uint32_t Start(uint32_t nPeriodMs, TimerProcFn pfnCallback, uintptr_t nUser);
  int Stop();
  // Runs the next tick now, on the timer's thread as every tick: 1 when
  // asked for, 0 when no event runs. Any thread.
  int Kick();

  // Read by Kick on other threads.
  std::atomic<uint32_t> m_uTimerId{0};
  TimerCaps m_caps = {};
};
