#include "win32/stop_update_dlg.h"

#include "platform/windows/wide_text.h"
#include "res/texts.h"
#include "win32/center_window.h"

#include <windows.h>

namespace {

INT_PTR CALLBACK StopUpdateProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  switch (nMsg) {
  case WM_INITDIALOG: {
    *reinterpret_cast<HWND*>(lParam) = hWnd;
    HWND hOwner = GetWindow(hWnd, GW_OWNER);
    WCHAR szCaption[256] = {};
    GetWindowTextW(hOwner, szCaption, ARRAYSIZE(szCaption));
    SetWindowTextW(hWnd, szCaption);
    SendDlgItemMessageW(hWnd, IDC_STOP_UPDATE_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_WARNING)), 0);
    SetDlgItemTextW(hWnd, IDC_STOP_UPDATE_TEXT, WideFromUtf8(TEXT_STOP_UPDATE).c_str());
    CenterDialog(hWnd, hOwner);
    MessageBeep(MB_ICONWARNING);
    return TRUE; // the focus goes to the first tab stop, Continue
  }
  case WM_COMMAND:
    if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDC_STOP_UPDATE_STOP) {
      EndDialog(hWnd, LOWORD(wParam));
      return TRUE;
    }
    return FALSE;
  default:
    return FALSE;
  }
}

} // namespace

bool AskStopUpdate(HWND hOwner, HWND* phQuestion) {
  const INT_PTR nAnswer =
      DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_STOP_UPDATE), hOwner,
                      StopUpdateProc, reinterpret_cast<LPARAM>(phQuestion));
  *phQuestion = nullptr;
  return nAnswer == IDC_STOP_UPDATE_STOP;
}

void WithdrawStopQuestion(HWND hQuestion) { EndDialog(hQuestion, IDCANCEL); }
