// The window call queue of the native dialog: woken with a message posted to
// the dialog, which passes WM_SERVE_CALLS to ServePending.
#pragma once

#include "app/window_call_queue.h"

#include <atomic>

struct HWND__;

class CWin32CallQueue : public CWindowCallQueue {
public:
  static constexpr unsigned WM_SERVE_CALLS = 0x8000 + 0x4B; // WM_APP + 'K'

  // Made on the window's thread.
  CWin32CallQueue();
  // The window that serves the calls, once it exists; before, a call from
  // another thread returns at once without running.
  void Attach(HWND__* hWnd) { m_hWnd = hWnd; }

protected:
  bool IsWindowThread() const override;
  bool PostServe() override;

private:
  const unsigned long m_nThreadId;
  std::atomic<HWND__*> m_hWnd{nullptr};
};
