#include "midi/dx_mtimer.h"

CDxMTimer::CDxMTimer() { TimerGetDevCaps(&m_caps); }

CDxMTimer::~CDxMTimer() {
  Stop();
  // Balances a Start whose event was refused; unmatched, it has no effect.
  TimerReleasePeriod(m_caps.nPeriodMin);
}

uint32_t CDxMTimer::Start(uint32_t nPeriodMs, std::function<void()> fnTick) {
  Stop(); // the old event's last tick has ended
  m_fnTick = std::move(fnTick);
  TimerRequestPeriod(m_caps.nPeriodMin);
  m_uTimerId = TimerSetEvent(nPeriodMs, m_caps.nPeriodMin, &CDxMTimer::TickProc, this,
                             TIMER_PERIODIC | TIMER_KILL_SYNCHRONOUS);
  return m_uTimerId;
}

void CDxMTimer::TickProc(void* pTimer) { static_cast<CDxMTimer*>(pTimer)->m_fnTick(); }

int CDxMTimer::Stop() {
  if (m_uTimerId != 0) {
    TimerKillEvent(m_uTimerId);
    TimerReleasePeriod(m_caps.nPeriodMin);
  }
  m_uTimerId = 0;
  return 1;
}

int CDxMTimer::Kick() {
  // Read once, so a Stop on another thread cannot zero the id between test and kick.
  const uint32_t nTimerId = m_uTimerId;
  return nTimerId != 0 && TimerKickEvent(nTimerId) == TIMER_NOERROR ? 1 : 0;
}
