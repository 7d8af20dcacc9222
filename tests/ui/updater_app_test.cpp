#include "app/instance_name.h"
#include "platform/instance_lock.h"
#include "res/texts.h"
#include "tests/ui/ui_rig.h"
#include "ui/updater_app.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>

TEST(UpdaterApp, SimulateUpdatesTheBuiltInKorvexAndEndsWhenTheDialogCloses) {
  QString strCaption, strIn, strOut;
  bool bCompleted = false;
  auto pbShown = WhenShown<CUpdaterDialog>([&](CUpdaterDialog* pDlg) {
    strCaption = pDlg->windowTitle();
    strIn = qobject_cast<QComboBox*>(pDlg->Control(IDC_MIDI_IN))->currentText();
    strOut = qobject_cast<QComboBox*>(pDlg->Control(IDC_MIDI_OUT))->currentText();
    auto* pStatus = qobject_cast<QLineEdit*>(pDlg->Control(IDC_STATUS));
    QTest::mouseClick(qobject_cast<QPushButton*>(pDlg->Control(IDOK)), Qt::LeftButton);
    bCompleted = QTest::qWaitFor([&] { return pStatus->text() == TEXT_UPDATE_COMPLETED; }, 30000);
    QTest::mouseClick(qobject_cast<QPushButton*>(pDlg->Control(IDCANCEL)), Qt::LeftButton);
  });
  EXPECT_EQ(RunUpdaterApp(true, UiTiming()), 0);
  EXPECT_TRUE(pbShown->Ran());
  EXPECT_EQ(strCaption, TEXT_TITLE);
  EXPECT_EQ(strIn, "USB Audio Device");
  EXPECT_EQ(strOut, "USB Audio Device");
  EXPECT_TRUE(bCompleted);
}

TEST(UpdaterApp, RefusesToStartWhenAllInstanceNumbersAreTaken) {
  std::array<CInstanceLock, MAX_INSTANCES> locks;
  for (int n = 1; n <= MAX_INSTANCES; ++n)
    ASSERT_TRUE(locks[static_cast<size_t>(n - 1)].TryLock(InstanceName(n)));
  QString strCaption, strText;
  QMessageBox::StandardButtons buttons;
  bool bDialogShown = false;
  auto pbBox = WhenShown<QMessageBox>([&](QMessageBox* pBox) {
    strCaption = pBox->windowTitle();
    strText = pBox->text();
    buttons = pBox->standardButtons();
    for (QWidget* pWindow : QApplication::topLevelWidgets())
      bDialogShown |= dynamic_cast<CUpdaterDialog*>(pWindow) != nullptr;
    ClickOk(pBox);
  });
  EXPECT_EQ(RunUpdaterApp(false), 1);
  EXPECT_TRUE(pbBox->Ran());
  EXPECT_EQ(strCaption, TEXT_TITLE);
  EXPECT_EQ(strText, "It is forbidden to launch more than 20 instance of this application.");
  EXPECT_EQ(buttons, QMessageBox::Ok);
  EXPECT_FALSE(bDialogShown);
}
