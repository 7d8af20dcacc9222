/*
 * Fills the About box before it is first seen and keeps it up until OK or Cancel ends it. DoModal
 * passes its object as the dialog's parameter, and DialogProc uses it only at WM_INITDIALOG. The
 * version line is measured against its control first, because it has one row to fit.
 */
#include "win32/about_dlg.h"

#include "app/build_identity.h"
#include "platform/windows/wide_text.h"
#include "res/dialog_templates.h"
#include "res/texts.h"
#include "win32/center_window.h"
#include "win32/edit_text.h"

#include <windows.h>

#include <string>

namespace {

// The version line as it fits its one row, in the control's font.
std::string VersionLine(HWND hWnd) {
  const HWND hLine = GetDlgItem(hWnd, IDC_ABOUT_VERSION);
  RECT rect;
  GetClientRect(hLine, &rect);
  // The DC starts with the system font; without the control's own font selected, the measured
  // widths would be wrong.
  const HDC hDc = GetDC(hLine);
  const HGDIOBJ hFound =
      SelectObject(hDc, reinterpret_cast<HFONT>(SendMessageW(hLine, WM_GETFONT, 0, 0)));
  // The test accepts a text up to the client width, which is rect.right because client rectangles
  // start at 0: in a row 200 wide, 200 fits and 201 does not.
  const std::string strLine = AboutVersionLine([&](const std::string& strText) {
    const std::wstring strWide = WideFromUtf8(strText);
    SIZE size;
    return GetTextExtentPoint32W(hDc, strWide.c_str(), static_cast<int>(strWide.size()), &size) &&
           size.cx <= rect.right;
  });
  // The control owns its font, so the DC gets its first font back before release.
  SelectObject(hDc, hFound);
  ReleaseDC(hLine, hDc);
  return strLine;
}

} // namespace

void CAboutDlg::DoModal(HWND hOwner) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUTBOX), hOwner,
                  &CAboutDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  switch (nMsg) {
  case WM_INITDIALOG: {
    auto* pDlg = reinterpret_cast<CAboutDlg*>(lParam);
    pDlg->m_editTitle = GetDlgItem(hWnd, IDC_ABOUT_TITLE);
    // Always the plain title, whatever this copy's instance number.
    SetWindowTextW(pDlg->m_editTitle, WideFromUtf8(TEXT_TITLE).c_str());
    SetDlgItemTextW(hWnd, IDC_ABOUT_VERSION, WideFromUtf8(VersionLine(hWnd)).c_str());
    SetEditText(hWnd, IDC_ABOUT_IMAGE, AboutImageDetails());
    CenterDialog(hWnd, GetWindow(hWnd, GW_OWNER));
    return TRUE;
  }
  case WM_COMMAND:
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
      EndDialog(hWnd, LOWORD(wParam));
      return TRUE;
    }
    return FALSE;
  default:
    return FALSE;
  }
}
