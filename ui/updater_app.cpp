#include "ui/updater_app.h"

#include "app/device_list.h"
#include "app/vantor_updator_app.h"
#include "res/texts.h"
#include "ui/app_icon.h"
#include "ui/updater_dialog.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>

int RunUpdaterApp(bool bSimulate, const UpdateTiming& timing) {
  // Every window of the program, its message boxes included.
  QApplication::setWindowIcon(AppIcon());
  CVantorUpdatorApp app;
  if (!app.ClaimInstanceNumber()) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(TEXT_TITLE),
                    QString::fromStdString(InstanceRefusalText()), QMessageBox::Ok);
    box.exec();
    return 1;
  }

  CDeviceList platform;
  if (bSimulate)
    platform.AddSimulatedKorvex(app.GetInstanceNo());

  CUpdaterDialog dlg;
  auto pHub =
      std::make_unique<CVantorUpdatorDlg>(platform.Driver(), dlg, app.GetInstanceNo(), timing);
  dlg.Attach(pHub.get());
  // The simulated Korvex, not a machine port of the same name.
  pHub->PinPorts(platform.SimulatedDeviceId(), platform.SimulatedDeviceId());
  pHub->OnInitDialog();
  dlg.exec();
  // However the loop ended, the window is gone for the worker now, so the
  // hub's destructor can wait for it; the hub goes before the dialog it calls.
  dlg.MarkGone();
  pHub.reset();
  return 0;
}
