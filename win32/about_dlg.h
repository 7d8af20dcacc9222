// The About box: template 100, the icon and the plain title.
#pragma once

#include <cstdint>

struct HWND__;

class CAboutDlg {
public:
  // Runs the box modally over hOwner; the owner's calls are served meanwhile.
  void DoModal(HWND__* hOwner);

private:
  static intptr_t __stdcall DialogProc(HWND__* hWnd, unsigned nMsg, uintptr_t wParam,
                                       intptr_t lParam);

  HWND__* m_editTitle = nullptr;
};
