// An auto-reset event: Set releases one wait (or the next one, if nobody
// waits); several pending signals count as one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

constexpr uint32_t WAIT_INFINITE = 0xFFFFFFFF;

class CEvent {
public:
  virtual ~CEvent() = default;
  void Set();
  void Reset();
  // True when signalled within nTimeoutMs (WAIT_INFINITE: no limit); the
  // signal is consumed. Virtual so that a harness can run time itself.
  virtual bool Wait(uint32_t nTimeoutMs);

private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_bSignalled = false;
};
