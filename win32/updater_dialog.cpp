/*
 * Runs the updater's main dialog and joins it to the hub. The user's events come through
 * DialogProc to OnMessage, which passes them to m_pHub or answers them here; the hub's changes to
 * the display go the other way, as lambdas given to m_calls and served on the dialog's thread at
 * WM_SERVE_CALLS. The error box, the About box and the stop question run message loops of their
 * own, so those calls are still served while one is up. The window handle and m_calls must be
 * ready before the hub's OnInitDialog, and at WM_DESTROY the hub is told before MarkGone.
 */
#include "win32/updater_dialog.h"

#include "app/desktop_dialog.h"
#include "app/instance_name.h"
#include "app/vantor_updator_dlg.h"
#include "platform/windows/wide_text.h"
#include "res/dialog_templates.h"
#include "res/texts.h"
#include "win32/about_dlg.h"
#include "win32/center_window.h"
#include "win32/edit_text.h"
#include "win32/icon_position.h"
#include "win32/stop_update_dlg.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

namespace {
constexpr int IDR_MAINFRAME = 128;
// The context menus' commands.
constexpr UINT IDM_COPY = 1;
constexpr UINT IDM_SELECT_ALL = 2;
constexpr UINT IDM_CONTEXT_ABOUT = 3;
} // namespace

CWin32UpdaterDialog::CWin32UpdaterDialog()
    : m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

// After a normal run OnDestroy has already called MarkGone, so it must bear a second call; this
// one covers a dialog whose window was never made.
CWin32UpdaterDialog::~CWin32UpdaterDialog() { MarkGone(); }

void CWin32UpdaterDialog::DoModal() {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATER_DIALOG), nullptr,
                  &CWin32UpdaterDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CWin32UpdaterDialog::DialogProc(HWND hWnd, UINT nMsg, WPARAM wParam,
                                                 LPARAM lParam) {
  if (nMsg == WM_INITDIALOG) {
    auto* pDlg = reinterpret_cast<CWin32UpdaterDialog*>(lParam);
    // Later messages carry no object in lParam, so the pointer is kept in the window for them.
    SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
    pDlg->m_hWnd = hWnd;
    // Attached before OnMessage sees WM_INITDIALOG, because the hub's OnInitDialog already fills
    // the controls through m_calls.
    pDlg->m_calls.Attach(hWnd);
  }
  // Windows sends some messages, WM_SETFONT for one, before WM_INITDIALOG. The pointer is still
  // null then, and FALSE leaves them to the default handling.
  auto* pDlg = reinterpret_cast<CWin32UpdaterDialog*>(GetWindowLongPtrW(hWnd, DWLP_USER));
  return pDlg ? pDlg->OnMessage(nMsg, wParam, lParam) : FALSE;
}

INT_PTR CWin32UpdaterDialog::OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) {
  switch (nMsg) {
  case WM_INITDIALOG:
    OnInitDialog();
    return TRUE; // the focus goes to the first tab stop, Execute
  case CWin32CallQueue::WM_SERVE_CALLS:
    m_calls.ServePending();
    return TRUE;
  case WM_COMMAND:
    OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    return TRUE;
  case WM_SYSCOMMAND:
    return OnSysCommand(static_cast<unsigned>(wParam)) ? TRUE : FALSE;
  case WM_HELP: // F1
    OnAbout();
    return TRUE;
  case WM_CONTEXTMENU: // the dialog's, and every control's that passes it on
    OnContextMenu(reinterpret_cast<HWND>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    return TRUE;
  case WM_DROPFILES:
    OnDropFiles(reinterpret_cast<HDROP>(wParam));
    return TRUE;
  case WM_PAINT:
    return OnPaint() ? TRUE : FALSE;
  case WM_QUERYDRAGICON:
    // One of the few messages whose result a dialog procedure returns directly; most others need
    // DWLP_MSGRESULT.
    return reinterpret_cast<INT_PTR>(m_hIcon);
  case WM_DESTROY:
    OnDestroy();
    return FALSE;
  default:
    return FALSE;
  }
}

void CWin32UpdaterDialog::OnInitDialog() {
  HMENU hSysMenu = GetSystemMenu(m_hWnd, FALSE);
  if (hSysMenu) {
    WCHAR szAbout[128] = {};
    if (LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, szAbout, ARRAYSIZE(szAbout)) > 0) {
      AppendMenuW(hSysMenu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(hSysMenu, MF_STRING, IDM_ABOUTBOX, szAbout);
    }
  }
  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  CenterDialog(m_hWnd, nullptr);
  // Copy N opens this copy's steps on from where copy 1 opens.
  if (m_pHub) {
    // The offset is added to the centred position, so centring has to come first: with an offset
    // of 20, a dialog centred at 400,300 moves to 420,320.
    const int nOffset = CascadeOffset(m_pHub->GetInstanceNo());
    RECT window;
    GetWindowRect(m_hWnd, &window);
    SetWindowPos(m_hWnd, nullptr, window.left + nOffset, window.top + nOffset, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The status line's right clicks come to the dialog (StatusProc).
  HWND hStatus = GetDlgItem(m_hWnd, IDC_STATUS);
  // Set before the procedure is replaced: StatusProc uses this pointer for every message, without
  // a null check.
  SetWindowLongPtrW(hStatus, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_pfnStatusProc = SetWindowLongPtrW(hStatus, GWLP_WNDPROC,
                                      reinterpret_cast<LONG_PTR>(&CWin32UpdaterDialog::StatusProc));
  // A firmware file dropped anywhere on the dialog is taken as if chosen.
  DragAcceptFiles(m_hWnd, TRUE);
  // Both texts are filled even without a hub; with one, its OnInitDialog then sets the range and
  // the percentage is redone.
  ShowPercent();
  ShowFirmware();
  if (m_pHub)
    m_pHub->OnInitDialog(); // port lists, timer, progress range, caption
}

void CWin32UpdaterDialog::OnCommand(int nId, int nCode, HWND hControl) {
  if (!m_pHub)
    return;
  switch (nId) {
  case IDOK: // Execute, and the Enter key
    if (nCode == BN_CLICKED)
      m_pHub->OnExecute();
    break;
  case IDCANCEL: // Exit, Escape, the close box, Alt+F4
    // Without a running update the dialog closes at once. Otherwise Stop closes it and Continue
    // leaves it open. While a question is up, a further close request is dropped, so a second
    // question does not open on top of the first.
    if (m_bAskBeforeClosing && (m_hQuestion || !AskStop()))
      break;
    EndDialog(m_hWnd, IDCANCEL);
    break;
  case IDC_RESCAN:
    if (nCode == BN_CLICKED)
      m_pHub->OnBnClickedRescan();
    break;
  case IDC_FIRMWARE_FILE:
    if (nCode == BN_CLICKED)
      OnFirmwareFile();
    break;
  case IDC_MIDI_IN:
  case IDC_MIDI_OUT:
    // Only the user's choices: the hub's own selections are mirrored already.
    if (nCode == CBN_SELCHANGE) {
      // CB_SETCURSEL sends no CBN_SELCHANGE, so a selection made by SetListCurSel does not come
      // back here.
      const int nIndex = static_cast<int>(SendMessageW(hControl, CB_GETCURSEL, 0, 0));
      (nId == IDC_MIDI_IN ? m_pHub->m_cmbMidiIn : m_pHub->m_cmbMidiOut).OnSelChange(nIndex);
    }
    break;
  default:
    break;
  }
}

void CWin32UpdaterDialog::OnFirmwareFile() {
  // "Firmware images (*.bin)", "*.bin", "All files (*.*)", "*.*", each
  // ended by a null, and a null after the last.
  std::wstring strFilter;
  for (const std::string& strPart :
       {std::string(TEXT_FIRMWARE_IMAGES) + " (*.bin)", std::string("*.bin"),
        std::string(TEXT_ALL_FILES) + " (*.*)", std::string("*.*")}) {
    strFilter += WideFromUtf8(strPart);
    // Only the four inner nulls are added here; the one after the last is the terminator that
    // c_str() supplies.
    strFilter += L'\0';
  }
  const std::wstring strCaption = WideFromUtf8(TEXT_FIRMWARE_CHOOSER_CAPTION);
  // Zeroed because the chooser reads this buffer as the file name to start with; empty means none.
  WCHAR szPath[4096] = {};
  OPENFILENAMEW chooser = {};
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = m_hWnd;
  chooser.lpstrFilter = strFilter.c_str();
  chooser.lpstrFile = szPath;
  chooser.nMaxFile = ARRAYSIZE(szPath);
  chooser.lpstrTitle = strCaption.c_str();
  chooser.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                  OFN_NOCHANGEDIR;
  // Cancel and failure both give FALSE, and the image in use stays as it was.
  if (GetOpenFileNameW(&chooser))
    TakeFile(Utf8FromWide(szPath));
}

void CWin32UpdaterDialog::OnDropFiles(HDROP hDrop) {
  // One file is a firmware file to take; several are not.
  const UINT nFiles = DragQueryFileW(hDrop, 0xFFFFFFFF, nullptr, 0);
  std::wstring strPath;
  if (nFiles == 1) {
    // The first call gives the length without the null, so one more is reserved; the second
    // returns the characters copied and trims the string back. A path of 12 characters goes from
    // 13 to 12.
    strPath.resize(DragQueryFileW(hDrop, 0, nullptr, 0) + 1);
    strPath.resize(DragQueryFileW(hDrop, 0, strPath.data(), static_cast<UINT>(strPath.size())));
  }
  // Frees the drop's memory, so the path has to be copied out before this.
  DragFinish(hDrop);
  if (nFiles == 1)
    TakeFile(Utf8FromWide(strPath.c_str()));
  else
    RunErrorBox(TEXT_DROP_ONE_FILE);
}

void CWin32UpdaterDialog::TakeFile(const std::string& strPath) {
  if (!m_pHub)
    return;
  const std::string strRefusal = TakeFirmwareFile(*m_pHub, strPath);
  // Reads the image back from the hub whether or not the file was taken, so the dialog shows what
  // is in use before any error box holds it.
  ShowFirmware();
  if (!strRefusal.empty())
    RunErrorBox(strRefusal);
}

void CWin32UpdaterDialog::ShowFirmware() {
  // The shared pointer keeps the image alive while its text is built, even if the hub changes to
  // another.
  const std::shared_ptr<const CFirmwareImage> pImage = m_pHub ? m_pHub->Firmware() : nullptr;
  SetEditText(m_hWnd, IDC_FIRMWARE_INFO, pImage ? FirmwareInfoText(*pImage) : std::string());
}

void CWin32UpdaterDialog::RunErrorBox(const std::string& strText) {
  MessageBoxW(m_hWnd, WideFromUtf8(strText).c_str(), WideFromUtf8(TEXT_ERROR_CAPTION).c_str(),
              MB_OK | MB_ICONERROR);
}

bool CWin32UpdaterDialog::OnSysCommand(unsigned nId) {
  // Windows uses the low four bits of a system command itself, so they are masked off before
  // comparing.
  if ((nId & 0xFFF0) != IDM_ABOUTBOX)
    return false; // the default handling
  OnAbout();
  return true;
}

bool CWin32UpdaterDialog::AskStop() {
  // OnCommand has returned already when there is no hub, so the pointer needs no test here.
  // Passing m_hQuestion's address is what lets AskBeforeClosing find the open question.
  const std::shared_ptr<const CFirmwareImage> pImage = m_pHub->Firmware();
  return AskStopUpdate(m_hWnd, pImage ? StopQuestionText(*pImage) : TEXT_STOP_UPDATE,
                       &m_hQuestion);
}

void CWin32UpdaterDialog::OnAbout() {
  CAboutDlg about;
  about.DoModal(m_hWnd);
}

void CWin32UpdaterDialog::OnContextMenu(HWND hClicked, int x, int y) {
  HMENU hMenu = CreatePopupMenu();
  if (!hMenu)
    return;
  HWND hStatus = GetDlgItem(m_hWnd, IDC_STATUS);
  const bool bStatus = hClicked == hStatus;
  if (bStatus) {
    AppendMenuW(hMenu, MF_STRING, IDM_COPY, L"&Copy");
    AppendMenuW(hMenu, MF_STRING, IDM_SELECT_ALL, L"Select &All");
    AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
  }
  AppendMenuW(hMenu, MF_STRING, IDM_CONTEXT_ABOUT, WideFromUtf8(TEXT_ABOUTBOX).c_str());
  // From the keyboard (Shift+F10) the point is -1, -1: under the window's corner.
  if (x == -1 && y == -1) {
    RECT window;
    GetWindowRect(hClicked ? hClicked : m_hWnd, &window);
    x = window.left;
    y = window.top;
  }
  // TPM_RETURNCMD returns the choice here instead of sending WM_COMMAND, where 1 and 2 would be
  // taken for IDOK and IDCANCEL. A dismissed menu returns 0 and matches no case.
  const UINT nChosen = static_cast<UINT>(
      TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, m_hWnd, nullptr));
  DestroyMenu(hMenu);
  switch (nChosen) {
  case IDM_COPY:
    SendMessageW(hStatus, WM_COPY, 0, 0);
    break;
  case IDM_SELECT_ALL:
    SendMessageW(hStatus, EM_SETSEL, 0, -1);
    break;
  case IDM_CONTEXT_ABOUT:
    OnAbout();
    break;
  default:
    break;
  }
}

INT_PTR CALLBACK CWin32UpdaterDialog::StatusProc(HWND hWnd, UINT nMsg, WPARAM wParam,
                                                 LPARAM lParam) {
  auto* pDlg = reinterpret_cast<CWin32UpdaterDialog*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  // Answered without calling the control's own procedure, which would otherwise show its own menu.
  if (nMsg == WM_CONTEXTMENU) {
    pDlg->OnContextMenu(hWnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    return 0;
  }
  return CallWindowProcW(reinterpret_cast<WNDPROC>(pDlg->m_pfnStatusProc), hWnd, nMsg, wParam,
                         lParam);
}

bool CWin32UpdaterDialog::OnPaint() {
  // Leaves before BeginPaint, which would validate the region that the default painting of an open
  // dialog still needs.
  if (!IsIconic(m_hWnd))
    return false;
  PAINTSTRUCT paint;
  HDC hDc = BeginPaint(m_hWnd, &paint);
  SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDc), 0);
  RECT client;
  GetClientRect(m_hWnd, &client);
  // A client area 36 wide with an icon 32 wide gives (36 - 32 + 1) / 2, so x is 2.
  const int x = MinimizedIconOffset(client.right - client.left, GetSystemMetrics(SM_CXICON));
  const int y = MinimizedIconOffset(client.bottom - client.top, GetSystemMetrics(SM_CYICON));
  DrawIcon(hDc, x, y, m_hIcon);
  EndPaint(m_hWnd, &paint);
  return true;
}

void CWin32UpdaterDialog::OnDestroy() {
  // The hub learns first, so a worker released below finds it closing.
  if (m_pHub)
    m_pHub->OnDestroy();
  MarkGone();
}

INT_PTR CWin32UpdaterDialog::SendToControl(int nId, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  return SendDlgItemMessageW(m_hWnd, nId, nMsg, wParam, lParam);
}

void CWin32UpdaterDialog::SetCaption(const std::string& strCaption) {
  // The text is captured by value, here and in the calls below, so the lambda does not depend on
  // the caller's string.
  m_calls.Call([this, strCaption] { SetWindowTextW(m_hWnd, WideFromUtf8(strCaption).c_str()); });
}

void CWin32UpdaterDialog::SetControlText(int nId, const std::string& strText) {
  m_calls.Call(
      [this, nId, strText] { SetDlgItemTextW(m_hWnd, nId, WideFromUtf8(strText).c_str()); });
}

void CWin32UpdaterDialog::EnableControl(int nId, bool bEnable) {
  m_calls.Call([this, nId, bEnable] {
    EnableWindow(GetDlgItem(m_hWnd, nId), bEnable);
    // The image changes only between updates, when Rescan Device can be
    // pressed too.
    if (nId == IDC_RESCAN)
      EnableWindow(GetDlgItem(m_hWnd, IDC_FIRMWARE_FILE), bEnable);
  });
}

void CWin32UpdaterDialog::SetProgressRange(int nId, int nLower, int nUpper) {
  m_calls.Call([this, nId, nLower, nUpper] {
    SendToControl(nId, PBM_SETRANGE32, nLower, nUpper);
    // The same position means another percentage in a new range: 50 is half of 0 to 100 but a
    // quarter of 0 to 200.
    ShowPercent();
  });
}

void CWin32UpdaterDialog::SetProgressPos(int nId, int nPos) {
  m_calls.Call([this, nId, nPos] {
    SendToControl(nId, PBM_SETPOS, nPos, 0);
    ShowPercent();
  });
}

void CWin32UpdaterDialog::ShowPercent() {
  PBRANGE range = {};
  // Range and position are read back from the bar, not remembered, so the text follows the bar
  // even where it has limited a position to its range.
  SendToControl(IDC_PROGRESS, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  const int nPos = static_cast<int>(SendToControl(IDC_PROGRESS, PBM_GETPOS, 0, 0));
  SetDlgItemTextW(m_hWnd, IDC_PERCENT,
                  WideFromUtf8(PercentText(nPos, range.iLow, range.iHigh)).c_str());
}

void CWin32UpdaterDialog::ResetList(int nId) {
  m_calls.Call([this, nId] { SendToControl(nId, CB_RESETCONTENT, 0, 0); });
}

void CWin32UpdaterDialog::AddListString(int nId, const std::string& strText) {
  m_calls.Call([this, nId, strText] {
    const std::wstring strWide = WideFromUtf8(strText);
    SendToControl(nId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strWide.c_str()));
  });
}

void CWin32UpdaterDialog::SetListCurSel(int nId, int nIndex) {
  // An index of -1 clears the selection.
  m_calls.Call([this, nId, nIndex] { SendToControl(nId, CB_SETCURSEL, nIndex, 0); });
}

void CWin32UpdaterDialog::ShowErrorBox(int nTextId, const std::string& strText) {
  // The message is composed before the call is handed over; the inner strText is the finished
  // text, not the parameter.
  m_calls.Call([this, strText = DialogErrorText(nTextId, strText)] { RunErrorBox(strText); });
}

void CWin32UpdaterDialog::ShowFailureBox(const CUpdateEvent& failed, const std::string& strText) {
  // The system's text, then, a paragraph of its own, what to do.
  m_calls.Call([this, strText = strText + "\n\n" + FailureDetail(failed)] { RunErrorBox(strText); });
}

void CWin32UpdaterDialog::AskBeforeClosing(bool bAsk) {
  m_calls.Call([this, bAsk] {
    // Changed inside the call, so that the flag and m_hQuestion are used on the same thread as in
    // OnCommand. Withdrawing the question makes the waiting AskStop return false, and OnCommand
    // then skips EndDialog.
    m_bAskBeforeClosing = bAsk;
    // The update has ended: there is nothing left to stop, and the dialog
    // stays open showing how it ended.
    if (!bAsk && m_hQuestion)
      WithdrawStopQuestion(m_hQuestion);
  });
}
