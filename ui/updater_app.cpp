#include "ui/updater_app.h"

#include "app/instance_name.h"
#include "app/updater_session.h"
#include "cli/port_path.h"
#include "res/texts.h"
#include "ui/app_icon.h"
#include "ui/updater_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>
#include <memory>

int RunUpdaterApp(const CDialogOptions& options, const UpdateTiming& timing) {
  // Every window of the program, its message boxes included.
  QApplication::setWindowIcon(AppIcon());
  // A path that is no device is said so before the dialog opens, where it
  // was given and in a box, not found out at Execute behind another refusal.
  for (const std::string& strPath : options.portPaths) {
    const std::string strProblem = PortPathProblem(strPath);
    if (strProblem.empty())
      continue;
    const std::string strError = "--port: " + strProblem;
    std::fprintf(stderr, "korvex-updater: %s\n", strError.c_str());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("korvex-updater"),
                    QString::fromStdString(strError), QMessageBox::Ok);
    box.exec();
    return 2;
  }
  CUpdaterSession session;
  if (session.IsRefused()) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(TEXT_TITLE),
                    QString::fromStdString(session.RefusalText()), QMessageBox::Ok);
    box.exec();
    return 1;
  }
  session.AddDevices(options.bSimulate, options.portPaths);

  CUpdaterDialog& dlg = session.Open(std::make_unique<CUpdaterDialog>(), timing);
  dlg.Attach(&session.Hub());
  session.Hub().OnInitDialog();
  // Centred on the screen as a dialog opens, then this copy's steps on.
  if (const QScreen* pScreen = dlg.screen()) {
    const int nOffset = CascadeOffset(session.GetInstanceNo());
    dlg.move(pScreen->availableGeometry().center() - dlg.rect().center() +
             QPoint(nOffset, nOffset));
  }
  dlg.exec();
  return 0;
}
