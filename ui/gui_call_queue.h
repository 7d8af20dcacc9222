// Calls from any thread served on the window's thread. A caller on another
// thread posts its call and waits until the window's thread has run it, or
// until the queue is closed (the window is gone): from then on every pending
// and later call returns at once without running, so a worker can never wait
// on a window that no longer serves it. The window's thread never waits.
#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CGuiCallQueue : public QObject {
public:
  explicit CGuiCallQueue(QObject* pParent = nullptr) : QObject(pParent) {}
  ~CGuiCallQueue() override { Close(); }
  CGuiCallQueue(const CGuiCallQueue&) = delete;
  CGuiCallQueue& operator=(const CGuiCallQueue&) = delete;

  // Runs fnCall on this object's thread and returns when it has run; on that
  // thread itself it runs at once. Once closed, nothing runs. fnCall must own
  // what it uses: a caller released by Close returns while its call may still
  // be running (an error box that is being closed).
  void Call(std::function<void()> fnCall);
  // On the window's thread: releases every waiting caller; later calls return
  // at once.
  void Close();
  bool IsClosed() const;

private:
  struct CPendingCall {
    std::function<void()> fnCall;
    bool bServed = false;
  };
  void ServePending();

  mutable std::mutex m_lock;
  std::condition_variable m_served;
  std::deque<std::shared_ptr<CPendingCall>> m_pending;
  bool m_bClosed = false;
};
