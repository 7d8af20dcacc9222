/*
 * Recognises the window's thread by its id and wakes it with a posted message.
 */
#include "win32/win32_call_queue.h"

#include <windows.h>

static_assert(CWin32CallQueue::WM_SERVE_CALLS == WM_APP + 'K');

CWin32CallQueue::CWin32CallQueue() : m_nThreadId(GetCurrentThreadId()) {}

bool CWin32CallQueue::IsWindowThread() const { return GetCurrentThreadId() == m_nThreadId; }

bool CWin32CallQueue::PostServe() {
  // Loaded once, so the handle tested is the one used.
  HWND hWnd = m_hWnd;
  return hWnd && PostMessageW(hWnd, WM_SERVE_CALLS, 0, 0);
}
