// Calls from any thread served on the window's thread. A caller on another
// thread posts its call to the window and waits until the window's thread
// has run it, or until the queue is closed (the window is gone): from then
// on every pending and later call returns at once without running, so a
// worker never waits on a window that no longer serves it. The window's
// thread never waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

struct HWND__;

class CWin32CallQueue {
public:
  // The message that the window passes to ServePending.
  static constexpr unsigned WM_SERVE_CALLS = 0x8000 + 0x4B; // WM_APP + 'K'

  // Made on the window's thread.
  CWin32CallQueue();
  ~CWin32CallQueue() { Close(); }
  CWin32CallQueue(const CWin32CallQueue&) = delete;
  CWin32CallQueue& operator=(const CWin32CallQueue&) = delete;

  // The window that serves the calls, once it exists.
  void Attach(HWND__* hWnd);
  // Runs fnCall on the window's thread and returns when it has run; on that
  // thread itself it runs at once. Once closed, or before a window serves,
  // a call from another thread returns at once without running. fnCall must
  // own what it uses.
  void Call(std::function<void()> fnCall);
  // On the window's thread, for WM_SERVE_CALLS.
  void ServePending();
  // Releases every waiting caller; later calls return at once.
  void Close();

private:
  struct CPendingCall {
    std::function<void()> fnCall;
    bool bServed = false;
  };

  const unsigned long m_nThreadId;
  mutable std::mutex m_lock;
  std::condition_variable m_served;
  std::deque<std::shared_ptr<CPendingCall>> m_pending;
  HWND__* m_hWnd = nullptr;
  bool m_bClosed = false;
};
