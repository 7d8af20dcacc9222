// One periodic event of the platform timer.
#pragma once

#include "platform/periodic_timer.h"

#include <atomic>
#include <cstdint>
#include <functional>

class CDxMTimer {
public:
  CDxMTimer();
  ~CDxMTimer();
  CDxMTimer(const CDxMTimer&) = delete;
  CDxMTimer& operator=(const CDxMTimer&) = delete;

  // Every nPeriodMs, fnTick runs on the timer's thread, one run at a time;
  // it replaces the event a running timer had. Returns the event's id, 0
  // when the platform refused it.
  uint32_t Start(uint32_t nPeriodMs, std::function<void()> fnTick);
  int Stop();
  // Runs the next tick now, on the timer's thread as every tick: 1 when
  // asked for, 0 when no event runs. Any thread.
  int Kick();

  // Read by Kick on other threads.
  std::atomic<uint32_t> m_uTimerId{0};
  TimerCaps m_caps = {};

private:
  static void TickProc(void* pTimer);

  // Set only while no event runs: read by the ticks alone.
  std::function<void()> m_fnTick;
};
