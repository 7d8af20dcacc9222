#include "ui/updater_app.h"

#include "app/updater_session.h"
#include "res/texts.h"
#include "ui/app_icon.h"
#include "ui/updater_dialog.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>

int RunUpdaterApp(bool bSimulate, const UpdateTiming& timing) {
  // Every window of the program, its message boxes included.
  QApplication::setWindowIcon(AppIcon());
  CUpdaterSession session;
  if (session.IsRefused()) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(TEXT_TITLE),
                    QString::fromStdString(session.RefusalText()), QMessageBox::Ok);
    box.exec();
    return 1;
  }
  if (bSimulate)
    session.Devices().AddSimulatedKorvex(session.GetInstanceNo());

  CUpdaterDialog& dlg = session.Open(std::make_unique<CUpdaterDialog>(), timing);
  dlg.Attach(&session.Hub());
  session.Hub().OnInitDialog();
  dlg.exec();
  return 0;
}
