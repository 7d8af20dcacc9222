/*
 * Holds what signals have reported until the run asks: Record stores it under m_lock, then wakes
 * the waiter, which reads it through the other methods.
 */
#include "tools/korvex-update/signal_watch.h"

#include <csignal>

int CSignalWatch::EndingSignal() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_nEnding;
}

int CSignalWatch::HangUpSignal() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_nHangUp;
}

void CSignalWatch::SetContinueHandler(std::function<void()> onContinue) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_onContinue = std::move(onContinue);
}

bool CSignalWatch::TakeResized() {
  std::lock_guard<std::mutex> guard(m_lock);
  const bool bResized = m_bResized;
  // Several resizes before this call yield a single true.
  m_bResized = false;
  return bResized;
}

void CSignalWatch::Record(int nSignal) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (nSignal == SIGINT || nSignal == SIGTERM) {
      if (m_nEnding == 0)
        m_nEnding = nSignal;
    }
#if !defined(_WIN32)
    else if (nSignal == SIGHUP || nSignal == SIGPIPE) {
      if (m_nHangUp == 0)
        m_nHangUp = nSignal;
    } else if (nSignal == SIGWINCH) {
      m_bResized = true;
    } else if (nSignal == SIGCONT && m_onContinue) {
      // Runs with m_lock held, so the handler must not call this watch's locking methods: the
      // mutex is not recursive.
      m_onContinue();
    }
#endif
  }
  // The lock is released by now, so the woken code can call EndingSignal or TakeResized without
  // deadlock.
  m_wake();
}
