#include "win32/updater_app.h"

#include "app/device_list.h"
#include "app/vantor_updator_app.h"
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

  CVantorUpdatorApp app;
  if (!app.ClaimInstanceNumber()) {
    MessageBoxW(nullptr, WideFromUtf8(InstanceRefusalText()).c_str(), ApplicationName().c_str(),
                MB_OK | MB_ICONEXCLAMATION);
    return 1;
  }

  CDeviceList platform;
  if (bSimulate)
    platform.AddSimulatedKorvex(app.GetInstanceNo());

  CWin32UpdaterDialog dlg;
  auto pHub =
      std::make_unique<CVantorUpdatorDlg>(platform.Driver(), dlg, app.GetInstanceNo(), timing);
  dlg.Attach(pHub.get());
  // The simulated Korvex, not a machine port of the same name.
  pHub->PinPorts(platform.SimulatedDeviceId(), platform.SimulatedDeviceId());
  dlg.DoModal();
  // However the dialog ended, the window is gone for the worker now, so the
  // hub's destructor can wait for it; the hub goes before the dialog it calls.
  dlg.MarkGone();
  pHub.reset();
  return 0;
}
