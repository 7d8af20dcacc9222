#include "app/window_call_queue.h"

void CWindowCallQueue::Call(std::function<void()> fnCall) {
  if (IsWindowThread()) {
    if (!IsClosed())
      fnCall();
    return;
  }
  auto pCall = std::make_shared<CPendingCall>();
  pCall->fnCall = std::move(fnCall);
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_bClosed)
    return;
  m_pending.push_back(pCall);
  if (!PostServe()) {
    m_pending.pop_back();
    return;
  }
  m_served.wait(lock, [&] { return pCall->bServed || m_bClosed; });
}

void CWindowCallQueue::ServePending() {
  for (;;) {
    std::shared_ptr<CPendingCall> pCall;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_bClosed || m_pending.empty())
        return;
      pCall = m_pending.front();
      m_pending.pop_front();
    }
    // Outside the lock: a call may run a modal loop (an error box), during
    // which this queue serves on and may be closed.
    pCall->fnCall();
    std::lock_guard<std::mutex> lock(m_lock);
    pCall->bServed = true;
    m_served.notify_all();
  }
}

void CWindowCallQueue::Close() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bClosed = true;
  m_pending.clear();
  m_served.notify_all();
}

bool CWindowCallQueue::IsClosed() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bClosed;
}
