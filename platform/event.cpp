/*
 * Keeps the signal as a flag under a mutex, so a Set that comes before Wait is not lost.
 */
#include "platform/event.h"

#include <chrono>

void CEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bSignalled = true;
  }
  m_cond.notify_one();
}

void CEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bSignalled = false;
}

bool CEvent::Wait(uint32_t nTimeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  auto signalled = [this] { return m_bSignalled; };
  if (nTimeoutMs == WAIT_INFINITE)
    m_cond.wait(lock, signalled);
  else if (!m_cond.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), signalled))
    return false;
  // Cleared under the lock that saw it set, so no second wait shares it.
  m_bSignalled = false;
  return true;
}
