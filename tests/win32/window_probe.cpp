// korvex-window-probe: looks at and drives the updater's windows from
// outside, as a user would, for the smoke run under Wine
// (scripts/windows-ci.sh). Every wait is bounded; the exit status is 0 when
// the check held.
//
//   wait TITLE MS               a top-level window with this caption appears
//   gone TITLE MS               ... disappears
//   text TITLE ID               prints the text of control ID
//   wait-text TITLE ID TEXT MS  control ID shows TEXT
//   count TITLE ID              prints the number of entries of list ID
//   pick TITLE ID TEXT          chooses the entry TEXT of list ID, as a user
//   enter TITLE                 presses Enter in the window's focus
//   about TITLE                 chooses the system menu's About item
//   f1 TITLE                    presses F1 in the window
//   context-last TITLE ID MS    right-clicks control ID (0: the dialog) and
//                               chooses the last item of the menu that opens
//   close TITLE                 presses Escape (IDCANCEL)
//   rect TITLE                  prints the window's x y width height
//   error-box TEXT MS           an error box ("Error") shows TEXT; OK closes it
//   list -                      prints every top-level window: process id,
//                               visible or hidden, caption
#include "platform/windows/wide_text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

constexpr DWORD POLL_MS = 50;
constexpr UINT IDM_ABOUT = 0x10;
constexpr int MESSAGE_BOX_TEXT_ID = 0xFFFF;

HWND FindTitle(const std::string& strTitle) {
  return FindWindowW(nullptr, WideFromUtf8(strTitle).c_str());
}

// Waits for fnDone to hold, up to nMs.
template <class Fn> bool WaitFor(unsigned long nMs, Fn fnDone) {
  const ULONGLONG nEnd = GetTickCount64() + nMs;
  for (;;) {
    if (fnDone())
      return true;
    if (GetTickCount64() >= nEnd)
      return false;
    Sleep(POLL_MS);
  }
}

std::string ControlText(HWND hWnd, int nId) {
  WCHAR szText[512] = {};
  GetDlgItemTextW(hWnd, nId, szText, ARRAYSIZE(szText));
  return Utf8FromWide(szText);
}

BOOL CALLBACK PrintWindow(HWND hWnd, LPARAM) {
  WCHAR szCaption[512] = {};
  GetWindowTextW(hWnd, szCaption, ARRAYSIZE(szCaption));
  DWORD nProcessId = 0;
  GetWindowThreadProcessId(hWnd, &nProcessId);
  std::printf("%6lu %-7s \"%s\"\n", static_cast<unsigned long>(nProcessId),
              IsWindowVisible(hWnd) ? "visible" : "hidden", Utf8FromWide(szCaption).c_str());
  return TRUE;
}

int Usage() {
  std::fputs("usage: korvex-window-probe COMMAND ARGS (see the source)\n", stderr);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return Usage();
  const std::string strCommand = argv[1];
  const std::string strTarget = argv[2];
  auto Arg = [&](int i) { return i < argc ? std::string(argv[i]) : std::string(); };
  const unsigned long nWaitMs = std::strtoul(Arg(argc - 1).c_str(), nullptr, 10);

  if (strCommand == "list")
    return EnumWindows(PrintWindow, 0) ? 0 : 1;
  if (strCommand == "wait")
    return WaitFor(nWaitMs, [&] { return FindTitle(strTarget) != nullptr; }) ? 0 : 1;
  if (strCommand == "gone")
    return WaitFor(nWaitMs, [&] { return FindTitle(strTarget) == nullptr; }) ? 0 : 1;
  if (strCommand == "error-box") {
    HWND hBox = nullptr;
    const bool bShown = WaitFor(nWaitMs, [&] {
      hBox = FindTitle("Error");
      return hBox && ControlText(hBox, MESSAGE_BOX_TEXT_ID) == strTarget;
    });
    if (!bShown) {
      std::fprintf(stderr, "no error box \"%s\" (%s)\n", strTarget.c_str(),
                   hBox ? ControlText(hBox, MESSAGE_BOX_TEXT_ID).c_str() : "none");
      return 1;
    }
    PostMessageW(hBox, WM_COMMAND, IDOK, 0);
    return 0;
  }

  HWND hWnd = FindTitle(strTarget);
  if (!hWnd) {
    std::fprintf(stderr, "no window \"%s\"\n", strTarget.c_str());
    return 1;
  }
  const int nId = std::atoi(Arg(3).c_str());
  if (strCommand == "text") {
    std::printf("%s\n", ControlText(hWnd, nId).c_str());
    return 0;
  }
  if (strCommand == "wait-text") {
    const std::string strText = Arg(4);
    if (WaitFor(nWaitMs, [&] { return ControlText(hWnd, nId) == strText; }))
      return 0;
    std::fprintf(stderr, "control %d shows \"%s\"\n", nId, ControlText(hWnd, nId).c_str());
    return 1;
  }
  if (strCommand == "count") {
    std::printf("%d\n", static_cast<int>(SendDlgItemMessageW(hWnd, nId, CB_GETCOUNT, 0, 0)));
    return 0;
  }
  if (strCommand == "pick") {
    // The list's selection, then the notice a user's choice sends its dialog.
    HWND hList = GetDlgItem(hWnd, nId);
    const std::wstring strEntry = WideFromUtf8(Arg(4));
    const LRESULT nIndex = SendMessageW(hList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(strEntry.c_str()));
    if (nIndex == CB_ERR) {
      std::fprintf(stderr, "list %d has no entry \"%s\"\n", nId, Arg(4).c_str());
      return 1;
    }
    SendMessageW(hList, CB_SETCURSEL, static_cast<WPARAM>(nIndex), 0);
    SendMessageW(hWnd, WM_COMMAND, MAKEWPARAM(nId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hList));
    return 0;
  }
  if (strCommand == "enter") {
    // The key goes where the user's would: the window's focus, through the
    // dialog's own loop, which presses the default button.
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(hWnd, nullptr), &info);
    HWND hFocus = info.hwndFocus ? info.hwndFocus : hWnd;
    PostMessageW(hFocus, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(hFocus, WM_KEYUP, VK_RETURN, 0xC0000001);
    return 0;
  }
  if (strCommand == "context-last") {
    // The right click's message, at the control's centre: the control's
    // own handling decides which menu opens.
    const int nId = std::atoi(Arg(3).c_str());
    HWND hControl = nId ? GetDlgItem(hWnd, nId) : hWnd;
    RECT rect;
    GetWindowRect(hControl, &rect);
    const LPARAM nAt = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    PostMessageW(hControl, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hControl), nAt);
    if (!WaitFor(std::strtoul(Arg(4).c_str(), nullptr, 10),
                 [] { return FindWindowW(L"#32768", nullptr) != nullptr; }))
      return 1;
    // From no selection, Up selects the last item; Enter chooses it.
    INPUT keys[4] = {};
    for (INPUT& key : keys)
      key.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_UP;
    keys[2].ki.wVk = keys[3].ki.wVk = VK_RETURN;
    keys[1].ki.dwFlags = keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(4, keys, sizeof keys[0]) == 4 ? 0 : 1;
  }
  if (strCommand == "f1") {
    // As from the keyboard: the system turns F1 into WM_HELP for the
    // window in front.
    SetForegroundWindow(hWnd);
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_F1;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, keys, sizeof keys[0]) == 2 ? 0 : 1;
  }
  if (strCommand == "about")
    return PostMessageW(hWnd, WM_SYSCOMMAND, IDM_ABOUT, 0) ? 0 : 1;
  if (strCommand == "close")
    return PostMessageW(hWnd, WM_COMMAND, IDCANCEL, 0) ? 0 : 1;
  if (strCommand == "rect") {
    RECT rect;
    GetWindowRect(hWnd, &rect);
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top);
    return 0;
  }
  return Usage();
}
