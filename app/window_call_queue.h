// Calls from any thread served on the window's thread. A caller on another
// thread posts its call and waits until the window's thread has run it, or
// until the queue is closed (the window is gone): from then on every pending
// and later call returns at once without running, so a worker can never wait
// on a window that no longer serves it. The window's thread never waits.
// A front end derives from it and says how it wakes its window's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CWindowCallQueue {
public:
  CWindowCallQueue() = default;
  virtual ~CWindowCallQueue() { Close(); }
  CWindowCallQueue(const CWindowCallQueue&) = delete;
  CWindowCallQueue& operator=(const CWindowCallQueue&) = delete;

  // Runs fnCall on the window's thread and returns when it has run; on that
  // thread itself it runs at once. Once closed, nothing runs. fnCall must own
  // what it uses: a caller released by Close returns while its call may still
  // be running (an error box that is being closed).
  void Call(std::function<void()> fnCall);
  // On the window's thread, when woken: runs the calls posted so far.
  void ServePending();
  // Releases every waiting caller; later calls return at once.
  void Close();
  bool IsClosed() const;

protected:
  virtual bool IsWindowThread() const = 0;
  // Wakes the window's thread to run ServePending; false when it cannot
  // (the call is then dropped rather than waited for). Called with the
  // queue's lock held, so that Close cannot pass while it runs.
  virtual bool PostServe() = 0;

private:
  struct CPendingCall {
    std::function<void()> fnCall;
    bool bServed = false;
  };

  mutable std::mutex m_lock;
  std::condition_variable m_served;
  std::deque<std::shared_ptr<CPendingCall>> m_pending;
  bool m_bClosed = false;
};
