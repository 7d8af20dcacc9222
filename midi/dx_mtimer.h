// One periodic event of the platform timer.
#pragma once

#include "platform/periodic_timer.h"

#include <atomic>
#include <cstdint>

class CDxMTimer {
public:
  CDxMTimer();
  ~CDxMTimer(); // deliberately not virtual
  CDxMTimer(const CDxMTimer&) = delete;
  CDxMTimer& operator=(const CDxMTimer&) = delete;

  virtual void OnTimer() {}
  uint32_t Start(uint32_t nPeriodMs, TimerProcFn pfnCallback, uintptr_t nUser);
  int Stop();
  // Runs the next tick now, on the timer's thread as every tick: 1 when
  // asked for, 0 when no event runs. Any thread.
  int Kick();
  static void TimerProc(uint32_t nTimerId, uint32_t nMsg, uintptr_t nUser, uintptr_t nParam1,
                        uintptr_t nParam2);

  // Read by Kick on other threads.
  std::atomic<uint32_t> m_uTimerId{0};
  TimerCaps m_caps = {};
};
