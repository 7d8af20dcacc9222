#include "ui/updater_app.h"

#include "app/instance_name.h"
#include "app/updater_session.h"
#include "res/texts.h"
#include "ui/app_icon.h"
#include "ui/updater_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <memory>

int RunUpdaterApp(const CDialogOptions& options, const UpdateTiming& timing) {
  // Every window of the program, its message boxes included.
  QApplication::setWindowIcon(AppIcon());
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
