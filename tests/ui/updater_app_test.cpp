/*
 * Runs the whole program through RunUpdaterApp and checks its exit code and what its first window
 * shows; the last test feeds argument lists to the option parser alone. RunUpdaterApp returns only
 * when the program ends, so a WhenShown action is set up before the call and works from inside its
 * event loop: it copies what the test needs out of the window, then closes it. The expectations
 * follow once the call is back.
 */
#include "app/firmware_choice.h"
#include "app/instance_name.h"
#include "res/dialog_templates.h"
#include "cli/dialog_options.h"
#include "platform/instance_lock.h"
#include "res/texts.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_rig.h"
#include "ui/updater_app.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <fstream>

namespace {

CDialogOptions Simulated() {
  CDialogOptions options;
  options.bSimulate = true;
  return options;
}

CDialogOptions WithPorts(std::vector<std::string> portPaths) {
  CDialogOptions options;
  options.portPaths = std::move(portPaths);
  return options;
}

} // namespace

TEST(UpdaterApp, SimulateUpdatesTheBuiltInKorvexAndEndsWhenTheDialogCloses) {
  QString strCaption, strIn, strOut;
  bool bCompleted = false;
  // The action has to finish by closing the dialog, because RunUpdaterApp below does not return
  // while it is open.
  auto pbShown = WhenShown<CUpdaterDialog>([&](CUpdaterDialog* pDlg) {
    strCaption = pDlg->windowTitle();
    strIn = qobject_cast<QComboBox*>(pDlg->Control(IDC_MIDI_IN))->currentText();
    strOut = qobject_cast<QComboBox*>(pDlg->Control(IDC_MIDI_OUT))->currentText();
    auto* pStatus = qobject_cast<QLineEdit*>(pDlg->Control(IDC_STATUS));
    QTest::mouseClick(qobject_cast<QPushButton*>(pDlg->Control(IDOK)), Qt::LeftButton);
    // This wait runs inside the program's own event loop and keeps handling events, so the update
    // can go on while the action is still on the stack.
    bCompleted = QTest::qWaitFor([&] { return pStatus->text() == TEXT_UPDATE_COMPLETED; }, 30000);
    QTest::mouseClick(qobject_cast<QPushButton*>(pDlg->Control(IDCANCEL)), Qt::LeftButton);
  });
  EXPECT_EQ(RunUpdaterApp(Simulated(), UiTiming()), 0);
  EXPECT_TRUE(pbShown->Ran());
  EXPECT_EQ(strCaption, TEXT_TITLE);
  EXPECT_EQ(strIn, "USB Audio Device");
  EXPECT_EQ(strOut, "USB Audio Device");
  EXPECT_TRUE(bCompleted);
}

// A firmware file given with --firmware is read before the dialog opens and
// is the one it shows, before anything is chosen in it.
TEST(UpdaterApp, FirmwareFileGivenIsPreselected) {
  CTempDir dir;
  const std::string strPath = dir.Path("given.bin");
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read below.
  std::ofstream(strPath, std::ios::binary) << std::string(IMAGE_SIZE, 'k');
  std::string strError;
  ASSERT_EQ(ChooseFirmwareFile(strPath, strError), 0) << strError;
  QString strInfo;
  auto pbShown = WhenShown<CUpdaterDialog>([&](CUpdaterDialog* pDlg) {
    strInfo = qobject_cast<QPlainTextEdit*>(pDlg->Control(IDC_FIRMWARE_INFO))->toPlainText();
    pDlg->reject();
  });
  CDialogOptions options = Simulated();
  options.strFirmware = strPath;
  EXPECT_EQ(RunUpdaterApp(options), 0);
  // Puts the built-in image back for later tests. It comes before the ASSERT, which would leave
  // the test early and let the chosen file reach them.
  SetProgramFirmware(nullptr);
  ASSERT_TRUE(pbShown->Ran());
  EXPECT_TRUE(strInfo.startsWith("Firmware file: given.bin, 327680 bytes\nSHA-256 ")) << strInfo.toStdString();
}

TEST(UpdaterApp, RefusesToStartWhenAllInstanceNumbersAreTaken) {
  std::array<CInstanceLock, MAX_INSTANCES> locks;
  // Numbers start at 1 and the array at 0, so copy n is locked through locks[n - 1].
  for (int n = 1; n <= MAX_INSTANCES; ++n)
    ASSERT_TRUE(locks[static_cast<size_t>(n - 1)].TryLock(InstanceName(n)));
  QString strCaption, strText;
  QMessageBox::StandardButtons buttons;
  bool bDialogShown = false;
  auto pbBox = WhenShown<QMessageBox>([&](QMessageBox* pBox) {
    strCaption = pBox->windowTitle();
    strText = pBox->text();
    buttons = pBox->standardButtons();
    // Hidden windows count too: at this point the dialog must not even have been created.
    for (QWidget* pWindow : QApplication::topLevelWidgets())
      bDialogShown |= dynamic_cast<CUpdaterDialog*>(pWindow) != nullptr;
    ClickOk(pBox);
  });
  EXPECT_EQ(RunUpdaterApp({}), 1);
  EXPECT_TRUE(pbBox->Ran());
  EXPECT_EQ(strCaption, TEXT_TITLE);
  EXPECT_EQ(strText, "It is forbidden to launch more than 20 instance of this application.");
  EXPECT_EQ(buttons, QMessageBox::Ok);
  EXPECT_FALSE(bDialogShown);
}

// Ports given by path join both lists, the last one selected; copy N opens
// N - 1 steps from copy 1.
TEST(UpdaterApp, PortsByPathAndCascadedCopies) {
  QPoint firstAt;
  QStringList ins, outs, selected;
  auto pbFirst = WhenShown<CUpdaterDialog>([&](CUpdaterDialog* pDlg) {
    firstAt = pDlg->pos();
    for (int nId : {IDC_MIDI_IN, IDC_MIDI_OUT}) {
      auto* pList = qobject_cast<QComboBox*>(pDlg->Control(nId));
      for (int i = 0; i < pList->count(); ++i)
        (nId == IDC_MIDI_IN ? ins : outs) << pList->itemText(i);
      selected << pList->currentText();
    }
    QTest::mouseClick(qobject_cast<QPushButton*>(pDlg->Control(IDCANCEL)), Qt::LeftButton);
  });
  EXPECT_EQ(RunUpdaterApp(WithPorts({"/dev/null", "/dev/zero"})), 0);
  ASSERT_TRUE(pbFirst->Ran());
  for (const QStringList* pList : {&ins, &outs}) {
    EXPECT_TRUE(pList->contains("/dev/null")) << pList->join(", ").toStdString();
    EXPECT_TRUE(pList->contains("/dev/zero")) << pList->join(", ").toStdString();
  }
  // The last one given is selected in both, whatever the names.
  EXPECT_EQ(selected, QStringList({"/dev/zero", "/dev/zero"}));

  // Copies 1 and 2 run: this one is copy 3.
  std::array<CInstanceLock, 2> locks;
  for (int n = 1; n <= 2; ++n)
    ASSERT_TRUE(locks[static_cast<size_t>(n - 1)].TryLock(InstanceName(n)));
  QPoint thirdAt;
  auto pbThird = WhenShown<CUpdaterDialog>([&](CUpdaterDialog* pDlg) {
    thirdAt = pDlg->pos();
    QTest::mouseClick(qobject_cast<QPushButton*>(pDlg->Control(IDCANCEL)), Qt::LeftButton);
  });
  EXPECT_EQ(RunUpdaterApp({}), 0);
  ASSERT_TRUE(pbThird->Ran());
  // With numbers 1 and 2 locked the run takes number 3, so its window is expected 3 - 1 = 2 steps
  // right of and below the first one.
  EXPECT_EQ(thirdAt - firstAt, QPoint(2 * CASCADE_STEP, 2 * CASCADE_STEP));
}

// A port path that is no device is said so before the dialog opens.
TEST(UpdaterApp, PortPathThatIsNoDeviceIsSaidSoFirst) {
  for (const auto& [pszPath, pszText] :
       {std::pair{"/nonexistent/midi", "--port: no such device: /nonexistent/midi"},
        std::pair{"/tmp", "--port: /tmp is a folder, not a MIDI device"}}) {
    SCOPED_TRACE(pszPath);
    QString strText;
    bool bDialogShown = false;
    // Only a guard: should the dialog open after all, this closes it, so the test fails instead of
    // hanging.
    auto pbDialog = WhenShown<CUpdaterDialog>([&](CUpdaterDialog* pDlg) {
      bDialogShown = true;
      pDlg->reject();
    });
    auto pbBox = WhenShown<QMessageBox>([&](QMessageBox* pBox) {
      strText = pBox->text();
      ClickOk(pBox);
    });
    // The good path comes first, so one bad path among several is enough to stop the start. The
    // code is 2, against 1 when no instance number is free.
    EXPECT_EQ(RunUpdaterApp(WithPorts({"/dev/null", pszPath})), 2);
    EXPECT_TRUE(pbBox->Ran());
    EXPECT_EQ(strText, pszText);
    EXPECT_FALSE(bDialogShown);
  }
}

// Each row is parsed into fresh options. Path count and pacing are compared only for rows that
// run, and a usage answer must come with an error text. The first row spells a path in three ways,
// so its four arguments make 3 paths.
TEST(DialogOptions, FormsAndRefusals) {
  const struct {
    std::vector<const char*> args;
    OptionAnswer command;
    size_t nPaths;
    bool bPaced = false;
  } cases[] = {
      {{"--port", "/a", "-p/b", "--port=/c"}, OptionAnswer::Run, 3},
      {{"--simulate"}, OptionAnswer::Run, 0},
      {{"--paced", "--simulate"}, OptionAnswer::Run, 0, true},
      {{"-V"}, OptionAnswer::Version, 0},
      {{"--port"}, OptionAnswer::Usage, 0},
      {{"--simulate", "--simulate"}, OptionAnswer::Usage, 0},
      {{"stray"}, OptionAnswer::Usage, 0},
  };
  for (const auto& c : cases) {
    // The parser takes a full argv, program name first, so a row of two arguments is passed with a
    // count of 3.
    std::vector<const char*> argv = {"korvex-updater"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CDialogOptions options;
    std::string strError;
    EXPECT_EQ(ParseDialogOptions(int(argv.size()), argv.data(), options, strError), c.command)
        << c.args[0];
    if (c.command == OptionAnswer::Run) {
      EXPECT_EQ(options.portPaths.size(), c.nPaths);
      EXPECT_EQ(options.bPaced, c.bPaced);
    } else if (c.command == OptionAnswer::Usage) {
      EXPECT_FALSE(strError.empty());
    }
  }
}
