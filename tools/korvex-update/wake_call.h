// A wake that any thread may call and its owner may replace or clear: once
// Set returns, no call of the wake it replaced is still under way, so that
// whatever the old wake reached may go away.
#pragma once

#include <functional>
#include <mutex>

class CWakeCall {
public:
  void Set(std::function<void()> onWake) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_onWake = std::move(onWake);
  }
  // Calls the wake, if one is set, under the lock: the wake must take no
  // lock that a caller of Set holds while it calls Set.
  void operator()() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_onWake)
      m_onWake();
  }

private:
  std::mutex m_lock;
  std::function<void()> m_onWake;
};
