/*
 * Starts the Windows program: it claims a session, adds the devices, then opens the dialog as the
 * session's window and runs it modally. The hub is attached before DoModal because the dialog
 * calls it while opening.
 */
#include "win32/updater_app.h"

#include "app/updater_session.h"
#include "platform/windows/wide_text.h"
#include "win32/updater_dialog.h"

#include <memory>

#include <windows.h>
#include <commctrl.h>

namespace {

// The application's name: the executable's file name without its extension.
std::wstring ApplicationName() {
  WCHAR szPath[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, szPath, MAX_PATH);
  std::wstring strName = szPath;
  // Without a separator npos + 1 is 0 and nothing is erased. "C:\a\b.c.exe" becomes "b.c.exe",
  // then "b.c".
  strName.erase(0, strName.find_last_of(L"\\/") + 1);
  const size_t nDot = strName.find_last_of(L'.');
  if (nDot != std::wstring::npos)
    strName.erase(nDot);
  return strName;
}

} // namespace

int RunWin32UpdaterApp(bool bSimulate, const UpdateTiming& timing) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  CUpdaterSession session;
  if (session.IsRefused()) {
    MessageBoxW(nullptr, WideFromUtf8(session.RefusalText()).c_str(), ApplicationName().c_str(),
                MB_OK | MB_ICONEXCLAMATION);
    return 1;
  }
  session.AddDevices(bSimulate);

  CWin32UpdaterDialog& dlg = session.Open(std::make_unique<CWin32UpdaterDialog>(), timing);
  dlg.Attach(&session.Hub());
  dlg.DoModal();
  return 0;
}
