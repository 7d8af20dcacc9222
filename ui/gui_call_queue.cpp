#include "ui/gui_call_queue.h"

#include <QThread>

void CGuiCallQueue::Call(std::function<void()> fnCall) {
  if (QThread::currentThread() == thread()) {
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
  // Posted under the lock: Close, which the destructor runs, cannot pass
  // while this object is being addressed.
  QMetaObject::invokeMethod(
      this, [this] { ServePending(); }, Qt::QueuedConnection);
  m_served.wait(lock, [&] { return pCall->bServed || m_bClosed; });
}

void CGuiCallQueue::Close() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bClosed = true;
  m_pending.clear();
  m_served.notify_all();
}

bool CGuiCallQueue::IsClosed() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bClosed;
}

void CGuiCallQueue::ServePending() {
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
