/*
 * Centres a dialog over its owner or the work area and then shifts it to fit that area.
 */
#include "win32/center_window.h"

#include <windows.h>

void CenterDialog(HWND hDlg, HWND hOwner) {
  RECT dlg;
  GetWindowRect(hDlg, &dlg);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hOwner ? hOwner : hDlg, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  RECT around = area;
  if (hOwner)
    GetWindowRect(hOwner, &around);
  const LONG cx = dlg.right - dlg.left;
  const LONG cy = dlg.bottom - dlg.top;
  LONG x = (around.left + around.right - cx) / 2;
  LONG y = (around.top + around.bottom - cy) / 2;
  x = x + cx > area.right ? area.right - cx : x;
  y = y + cy > area.bottom ? area.bottom - cy : y;
  // Left and top are corrected last, so an oversized dialog keeps its top left corner visible:
  // 1000 wide on 0 to 800 gives -200, then 0.
  x = x < area.left ? area.left : x;
  y = y < area.top ? area.top : y;
  SetWindowPos(hDlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
