/*
 * Asks whether to stop a running update, and lets the question be closed from outside.
 * WM_INITDIALOG stores the box's handle through phQuestion, WithdrawStopQuestion ends the box by
 * that handle, and AskStopUpdate clears it afterwards.
 */
#include "win32/stop_update_dlg.h"

#include "platform/windows/wide_text.h"
#include "res/texts.h"
#include "win32/center_window.h"
#include "win32/edit_text.h"

#include <windows.h>

namespace {

// Holds no copies: DialogBoxParamW returns only once the box has closed, so the caller's text and
// handle outlive it.
struct CQuestion {
  const std::string& strText;
  HWND* phQuestion;
};

INT_PTR CALLBACK StopUpdateProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  switch (nMsg) {
  case WM_INITDIALOG: {
    const auto* pQuestion = reinterpret_cast<const CQuestion*>(lParam);
    *pQuestion->phQuestion = hWnd;
    HWND hOwner = GetWindow(hWnd, GW_OWNER);
    WCHAR szCaption[256] = {};
    GetWindowTextW(hOwner, szCaption, ARRAYSIZE(szCaption));
    SetWindowTextW(hWnd, szCaption);
    SendDlgItemMessageW(hWnd, IDC_STOP_UPDATE_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_WARNING)), 0);
    SetEditText(hWnd, IDC_STOP_UPDATE_TEXT, pQuestion->strText);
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

bool AskStopUpdate(HWND hOwner, const std::string& strText, HWND* phQuestion) {
  const CQuestion question = {strText, phQuestion};
  const INT_PTR nAnswer =
      DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_STOP_UPDATE), hOwner,
                      StopUpdateProc, reinterpret_cast<LPARAM>(&question));
  *phQuestion = nullptr;
  // Continue, a withdrawn question and a box that failed to open (0 or -1) all differ from
  // IDC_STOP_UPDATE_STOP, so each of them keeps the update going.
  return nAnswer == IDC_STOP_UPDATE_STOP;
}

void WithdrawStopQuestion(HWND hQuestion) { EndDialog(hQuestion, IDCANCEL); }
