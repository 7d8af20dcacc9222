#include "win32/win32_call_queue.h"

#include <windows.h>

static_assert(CWin32CallQueue::WM_SERVE_CALLS == WM_APP + 'K');

CWin32CallQueue::CWin32CallQueue() : m_nThreadId(GetCurrentThreadId()) {}

void CWin32CallQueue::Attach(HWND hWnd) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_hWnd = hWnd;
}

void CWin32CallQueue::Call(std::function<void()> fnCall) {
  if (GetCurrentThreadId() == m_nThreadId) {
    bool bClosed;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      bClosed = m_bClosed;
    }
    if (!bClosed)
      fnCall();
    return;
  }
  auto pCall = std::make_shared<CPendingCall>();
  pCall->fnCall = std::move(fnCall);
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_bClosed || !m_hWnd)
    return;
  m_pending.push_back(pCall);
  // A message that cannot be posted would never be served: the call is
  // dropped rather than waited for.
  if (!PostMessageW(m_hWnd, WM_SERVE_CALLS, 0, 0)) {
    m_pending.pop_back();
    return;
  }
  m_served.wait(lock, [&] { return pCall->bServed || m_bClosed; });
}

void CWin32CallQueue::ServePending() {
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

void CWin32CallQueue::Close() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bClosed = true;
  m_pending.clear();
  m_served.notify_all();
}
