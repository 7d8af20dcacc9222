// korvex-updater-drive: the updater dialog on the built-in simulated Korvex,
// driven without a user, so that its memory and CPU time can be measured.
// --idle MS leaves it open for MS milliseconds; --update presses Execute and
// closes the dialog once the update has completed. Exit status 0 when the
// dialog did what was asked, 1 otherwise.
#include "res/texts.h"
#include "ui/updater_app.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int UPDATE_LIMIT_MS = 120000;

// The main dialog once it is up: the visible dialog with an Execute button.
QDialog* MainDialog(QPushButton** ppExecute) {
  for (QWidget* pWidget : QApplication::topLevelWidgets()) {
    auto* pDialog = qobject_cast<QDialog*>(pWidget);
    if (!pDialog || !pDialog->isVisible() || qobject_cast<QMessageBox*>(pDialog))
      continue;
    for (QPushButton* pButton : pDialog->findChildren<QPushButton*>()) {
      if (pButton->text() == "Execute") {
        *ppExecute = pButton;
        return pDialog;
      }
    }
  }
  return nullptr;
}

bool ShowsText(QDialog* pDialog, const char* pszText) {
  for (QLineEdit* pEdit : pDialog->findChildren<QLineEdit*>())
    if (pEdit->text() == QString::fromUtf8(pszText))
      return true;
  return false;
}

// An error box that is up, answered; true when there was one.
bool DismissErrorBox() {
  for (QWidget* pWidget : QApplication::topLevelWidgets()) {
    if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible()) {
      std::fprintf(stderr, "korvex-updater-drive: error box: %s\n", pBox->text().toUtf8().constData());
      pBox->accept();
      return true;
    }
  }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  long nIdleMs = -1;
  if (argc == 3 && std::strcmp(argv[1], "--idle") == 0)
    nIdleMs = std::strtol(argv[2], nullptr, 10);
  else if (!(argc == 2 && std::strcmp(argv[1], "--update") == 0)) {
    std::fputs("Usage: korvex-updater-drive --idle MS | --update\n", stderr);
    return 2;
  }

  bool bDone = false;
  bool bPressed = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QPushButton* pExecute = nullptr;
    QDialog* pDialog = MainDialog(&pExecute);
    if (!pDialog)
      return;
    if (nIdleMs >= 0) {
      watch.stop();
      QTimer::singleShot(int(nIdleMs), pDialog, [&bDone, pDialog] {
        bDone = true;
        pDialog->reject();
      });
    } else if (DismissErrorBox()) {
      pDialog->reject();
    } else if (!bPressed) {
      bPressed = true;
      pExecute->click();
    } else if (ShowsText(pDialog, TEXT_UPDATE_COMPLETED)) {
      bDone = true;
      pDialog->reject();
    }
  });
  watch.start(20);
  QTimer::singleShot(UPDATE_LIMIT_MS + int(std::max(nIdleMs, 0L)), [] { QApplication::exit(1); });
  const int nStatus = RunUpdaterApp({true, {}});
  return nStatus == 0 && bDone ? 0 : 1;
}
