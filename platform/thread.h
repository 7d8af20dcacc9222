// A joinable thread that reports failure to start instead of throwing.
#pragma once

class CThread {
public:
  using ThreadProcFn = unsigned (*)(void* pParam);

  CThread() = default;
  ~CThread(); // joins a thread still running
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts pfnProc(pParam) on a new thread; false when the platform refused.
  // A thread started before is joined first.
  bool Start(ThreadProcFn pfnProc, void* pParam);
  // Waits for the thread to end; does nothing when none runs.
  void Join();
  bool IsRunning() const { return m_bStarted; }
  struct Impl;

private:
  Impl* m_pImpl = nullptr;
  bool m_bStarted = false;
};
