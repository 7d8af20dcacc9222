/*
 * Drives the main dialog with clicks and keys against the simulated Korvex and checks its layout,
 * its lists, a full update, the error boxes and every tested way of closing it. Each test builds a
 * CUiRig, whose simulator options decide where an update succeeds, fails or stalls. The update
 * runs on a worker while the test keeps the event loop turning through QTest::qWaitFor. Boxes are
 * modal, so the WhenShown action that answers one must exist before the click or key that opens
 * it. Such actions copy what they see into locals, because the box is gone when the expectations
 * run.
 */
#include "protocol/firmware_image.h"
#include "res/dialog_templates.h"
#include "res/texts.h"
#include "app/desktop_dialog.h"
#include "tests/ui/ui_rig.h"
#include "ui/dialog_layout.h"
#include "ui/stop_update_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only a bound for a failing test: the waits end as soon as their condition holds.
constexpr int WAIT_MS = 30000;

// Handles events while it waits, which lets the worker's progress reach the dialog. The text must
// match in full, and false means that the time ran out.
bool WaitForStatus(const CUiRig& rig, const char* pszText) {
  return QTest::qWaitFor([&] { return rig.Status()->text() == pszText; }, WAIT_MS);
}

// An error box or the question.
bool AnyMessageBoxVisible() {
  for (QWidget* pWindow : QApplication::topLevelWidgets()) {
    if ((qobject_cast<QMessageBox*>(pWindow) || dynamic_cast<CStopUpdateDlg*>(pWindow)) &&
        pWindow->isVisible())
      return true;
  }
  return false;
}

QString Percent(const CUiRig& rig) {
  return qobject_cast<QLabel*>(rig.m_dlg.Control(IDC_PERCENT))->text();
}

// Counts the messages whose second byte, the one after the leading F0, is the given one. Messages
// of fewer than two bytes are passed over, so message[1] is not read beyond their end.
size_t CountReceived(const CKorvexSim& sim, uint8_t byFirstAfterF0) {
  size_t nCount = 0;
  for (const auto& message : sim.Received())
    nCount += message.size() > 1 && message[1] == byFirstAfterF0;
  return nCount;
}

} // namespace

TEST(UpdaterDialog, LaysOutTemplateControlsInTabOrder) {
  CUiRig rig;
  const CDialogUnits units(rig.m_dlg.font());
  EXPECT_EQ(rig.m_dlg.size(), QSize(units.X(239), units.Y(161 + FIRMWARE_BAND_CY)));
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  EXPECT_EQ(rig.m_dlg.minimumSize(), rig.m_dlg.maximumSize());
  EXPECT_FALSE(rig.m_dlg.windowFlags() &
               (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  for (const DialogControl& control : DESKTOP_UPDATER_DIALOG_CONTROLS) {
    const QRect expected = units.Rect(control.x, control.y, control.cx, control.cy);
    QWidget* pWidget = rig.m_dlg.Control(control.nId);
    // The static texts share one id, so the id cannot tell them apart; the label is found by its
    // text instead.
    if (control.nId == IDC_STATIC) {
      for (QLabel* pLabel : rig.m_dlg.findChildren<QLabel*>()) {
        if (pLabel->text() == control.pszText)
          pWidget = pLabel;
      }
    }
    ASSERT_NE(pWidget, nullptr) << (control.pszText ? control.pszText : "") << control.nId;
    SCOPED_TRACE(control.nId);
    EXPECT_EQ(pWidget->pos(), expected.topLeft());
    EXPECT_EQ(pWidget->width(), expected.width());
    // In a dialog template the height of a drop-down list takes in its opened part, so it says
    // nothing about the closed control. Only its place and width are compared.
    if (control.kind != DialogControlKind::DropList) {
      EXPECT_EQ(pWidget->height(), expected.height());
    }
    if (auto* pButton = qobject_cast<QPushButton*>(pWidget)) {
      EXPECT_EQ(pButton->text(), control.pszText);
    }
  }

  // Tab order: the template's tab stops, in template order.
  std::vector<QWidget*> order;
  QWidget* pWidget = rig.m_dlg.Control(IDOK);
  // The focus chain is a ring that also passes through widgets Tab skips, hence the test of the
  // focus policy. The walk starts at OK and ends when it is back there; the limit of 20 keeps a
  // wrong chain from growing the list without end.
  do {
    if (pWidget->focusPolicy() & Qt::TabFocus)
      order.push_back(pWidget);
    pWidget = pWidget->nextInFocusChain();
  } while (pWidget != rig.m_dlg.Control(IDOK) && order.size() < 20);
  const std::vector<QWidget*> expected = {
      rig.m_dlg.Control(IDOK),        rig.m_dlg.Control(IDCANCEL),
      rig.m_dlg.Control(IDC_MIDI_IN), rig.m_dlg.Control(IDC_MIDI_OUT),
      rig.m_dlg.Control(IDC_STATUS),  rig.m_dlg.Control(IDC_RESCAN),
      rig.m_dlg.Control(IDC_FIRMWARE_FILE)};
  EXPECT_EQ(order, expected);

  EXPECT_TRUE(rig.Button(IDOK)->isDefault());
  EXPECT_TRUE(rig.Status()->isReadOnly());
  EXPECT_FALSE(rig.Status()->hasFrame());
  // The range is set when the dialog opens, before any update.
  EXPECT_EQ(rig.Progress()->minimum(), 0);
  // The bar counts bytes of the image, so its maximum is the image size and not 100; the
  // percentage is a label of its own.
  EXPECT_EQ(rig.Progress()->maximum(), 327680);
  EXPECT_EQ(rig.Progress()->value(), 0);
  EXPECT_EQ(Percent(rig), "0%");
  EXPECT_TRUE(qobject_cast<QLabel*>(rig.m_dlg.Control(IDC_BITMAP))->pixmap().isNull());
}

// Copy 1 has the plain caption and port name, while copy 7 carries its number in both, as " (7)".
// The rows check that the lists preselect the port that belongs to the copy's own number.
TEST(UpdaterDialog, CaptionAndPreselectionFollowTheInstanceNumber) {
  const struct {
    int nInstanceNo;
    const char* pszCaption;
    const char* pszPort;
  } cases[] = {
      {1, "Korvex System Ver 1.12 Updater", "USB Audio Device"},
      {7, "Korvex System Ver 1.12 Updater (7)", "USB Audio Device (7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nInstanceNo);
    CUiRig rig(c.nInstanceNo);
    EXPECT_EQ(rig.m_dlg.windowTitle(), c.pszCaption);
    EXPECT_EQ(rig.List(IDC_MIDI_IN)->currentText(), c.pszPort);
    EXPECT_EQ(rig.List(IDC_MIDI_OUT)->currentText(), c.pszPort);
  }
}

TEST(UpdaterDialog, UserSelectionReachesTheHub) {
  CUiRig rig;
  // A second port in both lists, listed by Rescan Device; never opened here.
  int nInDevice = -1, nOutDevice = -1;
  // The new port is known to the platform at once, but the dialog's lists were filled when it
  // opened; the click on Rescan Device brings it in.
  rig.m_platform.AddPortPath("/dev/null", &nInDevice, &nOutDevice);
  QTest::mouseClick(rig.Button(IDC_RESCAN), Qt::LeftButton);
  for (int nId : {IDC_MIDI_IN, IDC_MIDI_OUT}) {
    SCOPED_TRACE(nId);
    // The hub keeps its own list beside the widget on screen. Both are compared, since a selection
    // that stayed in the widget would leave the hub with the old port.
    CComboBox& hubList = nId == IDC_MIDI_IN ? rig.m_pHub->m_cmbMidiIn : rig.m_pHub->m_cmbMidiOut;
    QComboBox* pList = rig.List(nId);
    ASSERT_EQ(pList->count(), 2);
    EXPECT_EQ(pList->currentIndex(), 0); // the simulated Korvex, preselected
    EXPECT_EQ(hubList.GetCurSel(), 0);
    pList->setFocus();
    // Keys are used instead of setCurrentIndex because QComboBox reports a choice as the user's
    // only when it comes from input. End moves from entry 0 to 1, and Home goes back to 0.
    QTest::keyClick(pList, Qt::Key_End);
    EXPECT_EQ(pList->currentIndex(), 1);
    EXPECT_EQ(hubList.GetCurSel(), 1);
    QTest::keyClick(pList, Qt::Key_Home);
    EXPECT_EQ(hubList.GetCurSel(), 0);
  }
}

TEST(UpdaterDialog, ExecuteUpdatesTheSimulatedKorvexAndRescanEnablesItAgain) {
  CUiRig rig;
  QTest::mouseClick(rig.Button(IDOK), Qt::LeftButton);
  ASSERT_TRUE(WaitForStatus(rig, TEXT_UPDATE_COMPLETED));
  // The status text can appear before the worker has ended. Asking with a limit of 0 inside
  // qWaitFor leaves the event loop running between the questions.
  EXPECT_TRUE(QTest::qWaitFor([&] { return rig.m_pHub->WaitForWorker(0); }, WAIT_MS));
  EXPECT_EQ(rig.Progress()->value(), 327680);
  EXPECT_EQ(Percent(rig), "100%");
  // After a completed update Execute stays disabled although the lists and Rescan Device are
  // usable. The click on Rescan Device further down is what enables it again.
  EXPECT_FALSE(rig.Button(IDOK)->isEnabled());
  EXPECT_TRUE(rig.List(IDC_MIDI_IN)->isEnabled());
  EXPECT_TRUE(rig.List(IDC_MIDI_OUT)->isEnabled());
  EXPECT_TRUE(rig.Button(IDC_RESCAN)->isEnabled());
  EXPECT_TRUE(rig.m_sim.IsFinished());
  // The simulator's flash must equal the built-in image byte for byte, over all IMAGE_SIZE bytes;
  // a full progress bar alone would not prove that the right data arrived.
  const std::vector<uint8_t> flash = rig.m_sim.Flash();
  const uint8_t* pImage = LocateFirmwareImage();
  EXPECT_TRUE(flash == std::vector<uint8_t>(pImage, pImage + IMAGE_SIZE));

  QTest::mouseClick(rig.Button(IDC_RESCAN), Qt::LeftButton);
  EXPECT_TRUE(rig.UpdateControlsEnabled(true));
  EXPECT_EQ(rig.List(IDC_MIDI_OUT)->currentText(), "USB Audio Device");
}

// Focus in the status line, which does not take Enter: the default button does.
TEST(UpdaterDialog, EnterPressesExecute) {
  CUiRig rig;
  rig.Status()->setFocus();
  QTest::keyClick(rig.Status(), Qt::Key_Return);
  EXPECT_TRUE(WaitForStatus(rig, TEXT_UPDATE_COMPLETED));
}

TEST(UpdaterDialog, ErrorBoxIsShownForTheWorkerAndDismissedToIdle) {
  CKorvexSimOptions options;
  // A device outside its Version-up mode makes the update fail, which is the simplest way to get
  // an error box.
  options.m_bVersionUpMode = false;
  CUiRig rig(1, options);
  QString strCaption, strText, strDetail;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QWidget* pParent = nullptr;
  bool bControlsDisabledWhileUp = false;
  auto pbShown = WhenShown<QMessageBox>([&](QMessageBox* pBox) {
    strCaption = pBox->windowTitle();
    strText = pBox->text();
    strDetail = pBox->informativeText();
    icon = pBox->icon();
    buttons = pBox->standardButtons();
    pParent = pBox->parentWidget();
    // Must be read before OK is clicked, because the controls are enabled again once the box is
    // gone.
    bControlsDisabledWhileUp = rig.UpdateControlsEnabled(false);
    ClickOk(pBox);
  });
  QTest::mouseClick(rig.Button(IDOK), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pbShown->Ran(); }, WAIT_MS));
  EXPECT_EQ(strCaption, TEXT_ERROR_CAPTION);
  EXPECT_EQ(strText, TEXT_SET_VERSIONUP_MODE);
  // Under the system's text, what was left and what to do.
  EXPECT_EQ(strDetail, "Nothing was written. Put the Korvex in its Version-up mode (see its "
                       "manual), then press Execute again.");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, QMessageBox::Ok);
  EXPECT_EQ(pParent, &rig.m_dlg);
  EXPECT_TRUE(bControlsDisabledWhileUp);
  // The box closing is not yet the end: the controls come back and the running flag clears
  // afterwards, so both are waited for.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return rig.UpdateControlsEnabled(true) && !rig.m_pHub->m_bRunning; }, WAIT_MS));
  EXPECT_TRUE(rig.m_pHub->WaitForWorker(WAIT_MS));
  EXPECT_FALSE(AnyMessageBoxVisible());
}

TEST(UpdaterDialog, ExecuteWhileRunningShowsInProgress) {
  CKorvexSimOptions options;
  options.m_abSilent[SIM_MSG_ERASE] = true; // the erase wait has no limit
  CUiRig rig(1, options);
  QTest::mouseClick(rig.Button(IDOK), Qt::LeftButton);
  // From here the update stands still, since the silent device does not answer the erase. The
  // controls therefore stay disabled for the rest of the test.
  ASSERT_TRUE(WaitForStatus(rig, TEXT_ERASING));
  ASSERT_FALSE(rig.Button(IDOK)->isEnabled());

  QString strText;
  auto pbShown = WhenShown<QMessageBox>([&](QMessageBox* pBox) {
    strText = pBox->text();
    ClickOk(pBox);
  });
  // The button is disabled, so only its signal can still arrive (as a
  // click queued before it was disabled would).
  emit rig.Button(IDOK)->clicked();
  // No wait is needed: the signal's handler shows the box modally, so emit returns only after the
  // box was answered.
  EXPECT_TRUE(pbShown->Ran());
  EXPECT_EQ(strText, TEXT_IN_PROGRESS);
  EXPECT_EQ(rig.Status()->text(), TEXT_ERASING);
  EXPECT_TRUE(rig.UpdateControlsEnabled(false));
  // A second worker would have begun with an identity request of its own, so a count of 2 would
  // show that the click had started another update.
  EXPECT_EQ(CountReceived(rig.m_sim, 0x7E), 1u); // one identity request: one worker
}

// Before the erase and once the update has ended (a failure's box up
// included), the window goes at once; the worker ends without a box and the
// hub can be destroyed at once.
TEST(UpdaterDialog, ClosingOutsideTheFlashWriteEndsAtOnce) {
  enum class How { ExitButton, Escape, CloseBox, WhileErrorBoxUp };
  const struct {
    const char* pszName;
    How how;
  } cases[] = {
      {"Exit while identifying", How::ExitButton},
      {"Escape while identifying", How::Escape},
      {"close box while identifying", How::CloseBox},
      {"window gone while the error box is up", How::WhileErrorBoxUp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CKorvexSimOptions options;
    if (c.how == How::WhileErrorBoxUp)
      options.m_bVersionUpMode = false;
    else
      options.m_abSilent[SIM_MSG_IDENTITY] = true;
    CUiRig rig(1, options);
    bool bBoxClosedByWindow = false;
    std::unique_ptr<CWhenShown> pbBox;
    if (c.how == How::WhileErrorBoxUp) {
      pbBox = WhenShown<QMessageBox>([&](QMessageBox* pBox) {
        // The action runs in the box's own event loop, and the box must already be hidden when
        // reject returns. No OK is clicked, so only the closing window can have taken it away.
        rig.m_dlg.reject(); // the program's end while the worker waits in the box
        bBoxClosedByWindow = !pBox->isVisible();
      });
    }
    QTest::mouseClick(rig.Button(IDOK), Qt::LeftButton);
    if (c.how == How::WhileErrorBoxUp) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return pbBox->Ran(); }, WAIT_MS));
      EXPECT_TRUE(bBoxClosedByWindow);
    } else {
      // The request's arrival proves that the worker is running and has not reached the erase.
      // Closing earlier could test a dialog with no update in progress.
      ASSERT_TRUE(QTest::qWaitFor([&] { return CountReceived(rig.m_sim, 0x7E) == 1; }, WAIT_MS));
      if (c.how == How::ExitButton)
        QTest::mouseClick(rig.Button(IDCANCEL), Qt::LeftButton);
      else if (c.how == How::Escape)
        QTest::keyClick(&rig.m_dlg, Qt::Key_Escape);
      else
        rig.m_dlg.close();
    }
    EXPECT_FALSE(rig.m_dlg.isVisible());
    EXPECT_EQ(rig.m_dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(rig.m_pHub->WaitForWorker(WAIT_MS));
    EXPECT_FALSE(AnyMessageBoxVisible());
    EXPECT_FALSE(rig.m_sim.IsFinished());
    // Destroys the hub while the dialog object still exists, ahead of the rig's own cleanup.
    rig.m_pHub.reset(); // must not wait on the window
  }
}

// From the erase on, each way of closing asks first, Continue the default:
// Continue (Enter, Escape, the question's close box) leaves the update
// going, Stop closes as before. A window that goes while the question is up
// takes the question with it.
TEST(UpdaterDialog, ClosingDuringTheFlashWriteAsksFirst) {
  // Close is how the user tries to leave the dialog, and Answer is what then happens to the
  // question. The rows pair them so that every value of both is used at least once.
  enum class Close { ExitButton, Escape, CloseBox };
  enum class Answer { Enter, Escape, QuestionCloseBox, Stop, WindowGone };
  const struct {
    const char* pszName;
    Close close;
    Answer answer;
  } cases[] = {
      {"Exit, then Enter", Close::ExitButton, Answer::Enter},
      {"Escape, then Escape", Close::Escape, Answer::Escape},
      {"close box, then the question's close box", Close::CloseBox, Answer::QuestionCloseBox},
      {"Escape, then Stop", Close::Escape, Answer::Stop},
      {"close box, then the window goes", Close::CloseBox, Answer::WindowGone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    // Both answers end the update before it is complete, and both choose the silent erase below. A
    // device that answered in time could otherwise finish the update before the answer took
    // effect.
    const bool bStops = c.answer == Answer::Stop || c.answer == Answer::WindowGone;
    CKorvexSimOptions options;
    // A stopped update waits on an erase that never ends; one that goes on
    // finds the erase done after a while.
    if (bStops)
      options.m_abSilent[SIM_MSG_ERASE] = true;
    else
      options.m_anDelayMs[SIM_MSG_ERASE] = 200;
    CUiRig rig(1, options);
    QString strText, strTitle;
    QStringList buttons;
    bool bContinueDefault = false;
    int nWidth = 0;
    auto pbQuestion = WhenShown<CStopUpdateDlg>([&](CStopUpdateDlg* pBox) {
      strText = pBox->Text();
      strTitle = pBox->windowTitle();
      buttons << pBox->ContinueButton()->text() << pBox->StopButton()->text();
      bContinueDefault = pBox->ContinueButton()->isDefault() && !pBox->StopButton()->isDefault();
      // The frame is included, since the whole window has to fit over the dialog.
      nWidth = pBox->frameGeometry().width();
      switch (c.answer) {
      case Answer::Enter:
        QTest::keyClick(pBox, Qt::Key_Return);
        break;
      case Answer::Escape:
        QTest::keyClick(pBox, Qt::Key_Escape);
        break;
      case Answer::QuestionCloseBox:
        pBox->close();
        break;
      case Answer::Stop:
        QTest::mouseClick(pBox->StopButton(), Qt::LeftButton);
        break;
      case Answer::WindowGone: // as the session closes
        // The hub is told first and the window is marked gone second, while the question is still
        // open. The test does not answer the question itself in this case, so it must close
        // because its window went.
        rig.m_pHub->OnDestroy();
        rig.m_dlg.MarkGone();
        break;
      }
    });
    QTest::mouseClick(rig.Button(IDOK), Qt::LeftButton);
    ASSERT_TRUE(WaitForStatus(rig, TEXT_ERASING));
    if (c.close == Close::ExitButton)
      QTest::mouseClick(rig.Button(IDCANCEL), Qt::LeftButton);
    else if (c.close == Close::Escape)
      QTest::keyClick(&rig.m_dlg, Qt::Key_Escape);
    else
      rig.m_dlg.close();
    // Checked without a wait: the click, key or close call above opens the question modally and
    // returns only when it is gone.
    ASSERT_TRUE(pbQuestion->Ran());
    EXPECT_EQ(strText.toStdString(), StopQuestionText(*rig.m_pHub->Firmware()));
    EXPECT_TRUE(strText.startsWith(TEXT_STOP_UPDATE));
    EXPECT_EQ(strTitle, rig.m_dlg.windowTitle());
    EXPECT_EQ(buttons, QStringList({TEXT_CONTINUE, TEXT_STOP}));
    EXPECT_TRUE(bContinueDefault);
    EXPECT_LE(nWidth, rig.m_dlg.width()) << "the question fits over the dialog";
    EXPECT_FALSE(AnyMessageBoxVisible());
    // Only Stop ends the dialog through reject. When the window goes, the hub and the dialog were
    // told directly, so the dialog's result is not looked at.
    if (c.answer == Answer::Stop) {
      EXPECT_FALSE(rig.m_dlg.isVisible());
      EXPECT_EQ(rig.m_dlg.result(), QDialog::Rejected);
    }
    if (bStops) {
      EXPECT_TRUE(rig.m_pHub->WaitForWorker(WAIT_MS));
      // The two messages are the identity request and the erase. A third would mean that the
      // worker went on sending after it was stopped.
      EXPECT_EQ(rig.m_sim.Received().size(), 2u);
      rig.m_pHub.reset(); // must not wait on the window
      // The hub is gone now, and the checks below still use it.
      continue;
    }
    // Untouched: the update completes in the open dialog.
    EXPECT_TRUE(rig.m_dlg.isVisible());
    ASSERT_TRUE(WaitForStatus(rig, TEXT_UPDATE_COMPLETED));
    EXPECT_TRUE(rig.m_sim.IsFinished());
    EXPECT_TRUE(rig.m_dlg.isVisible());
    // Once it has ended, closing is immediate again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.m_pHub->WaitForWorker(0); }, WAIT_MS));
    QTest::keyClick(&rig.m_dlg, Qt::Key_Escape);
    EXPECT_FALSE(rig.m_dlg.isVisible());
  }
}

// The update ends while the question is up: the question goes by itself,
// before the result shows, and the dialog stays open with the result: the
// completed update's status line, or the failure's box and then the idle
// dialog.
TEST(UpdaterDialog, QuestionWithdrawsWhenTheUpdateEnds) {
  // Both rounds hold the update at the erase until the question is up and then let the device
  // answer. What differs is the mode it answers in, and with it whether the update completes or
  // fails.
  for (const bool bCompletes : {true, false}) {
    SCOPED_TRACE(bCompletes ? "completes" : "fails");
    CKorvexSimOptions options;
    options.m_abSilent[SIM_MSG_ERASE] = true; // answered once the question is up
    CUiRig rig(1, options);
    // The question, or the error box.
    auto VisibleBox = [](bool bQuestion) -> QWidget* {
      // Looks for one kind of box at a time, so the two watchers below cannot take each other's
      // window: true finds the question, false finds an error box.
      for (QWidget* pWindow : QApplication::topLevelWidgets()) {
        const bool bIsQuestion = dynamic_cast<CStopUpdateDlg*>(pWindow) != nullptr;
        if ((bIsQuestion || qobject_cast<QMessageBox*>(pWindow)) && pWindow->isVisible() &&
            bIsQuestion == bQuestion)
          return pWindow;
      }
      return nullptr;
    };
    // Once the question is up, the device answers the erase: in its
    // Version-up mode, or not. The question must then go by itself.
    bool bWithdrawn = false;
    CWhenShown question([&] { return VisibleBox(true); },
                        [&](QWidget* pQuestion) {
                          CKorvexSimOptions answering;
                          answering.m_bVersionUpMode = bCompletes;
                          // The first erase was dropped while the device was silent, so changing
                          // the options alone would answer nothing. The same message, the second
                          // one received after the identity request at index 0, is handed in again
                          // and now gets its answer.
                          rig.m_sim.SetOptions(answering);
                          const std::vector<uint8_t> erase = rig.m_sim.Received().at(1);
                          rig.m_sim.Receive(erase.data(), erase.size());
                          // The wait runs inside the question's own event loop, which must keep
                          // turning for the news from the worker to arrive and close it. If that
                          // does not happen, the reject below ends the question, so the test fails
                          // instead of hanging.
                          bWithdrawn = QTest::qWaitFor([&] { return !VisibleBox(true); }, WAIT_MS);
                          if (!bWithdrawn)
                            static_cast<QDialog*>(pQuestion)->reject();
                        },
                        WAIT_MS);
    QString strError;
    // Starts as true so that the check further down cannot pass unless the error box really
    // appeared and the action looked.
    bool bQuestionUnderError = true;
    CWhenShown error([&] { return VisibleBox(false); },
                     [&](QWidget* pBox) {
                       strError = qobject_cast<QMessageBox*>(pBox)->text();
                       bQuestionUnderError = VisibleBox(true) != nullptr;
                       ClickOk(pBox);
                     },
                     WAIT_MS);
    QTest::mouseClick(rig.Button(IDOK), Qt::LeftButton);
    ASSERT_TRUE(WaitForStatus(rig, TEXT_ERASING));
    QTest::keyClick(&rig.m_dlg, Qt::Key_Escape);
    // Escape returned only after the question had closed, so its action must have run by now.
    ASSERT_TRUE(question.Ran());
    EXPECT_TRUE(bWithdrawn);
    EXPECT_TRUE(rig.m_dlg.isVisible());
    if (bCompletes) {
      EXPECT_TRUE(WaitForStatus(rig, TEXT_UPDATE_COMPLETED));
      EXPECT_TRUE(rig.m_sim.IsFinished());
      // The watcher for errors stays active through the whole round, so a box shown at any time
      // before completion would be noticed here.
      EXPECT_FALSE(error.Ran());
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return error.Ran(); }, WAIT_MS));
      EXPECT_EQ(strError, TEXT_SET_VERSIONUP_MODE);
      EXPECT_FALSE(bQuestionUnderError);
      // After a failure Execute is enabled again without Rescan Device, unlike after a completed
      // update.
      EXPECT_TRUE(QTest::qWaitFor([&] { return rig.UpdateControlsEnabled(true); }, WAIT_MS));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.m_pHub->WaitForWorker(0); }, WAIT_MS));
    EXPECT_TRUE(rig.m_dlg.isVisible());
    EXPECT_FALSE(AnyMessageBoxVisible());
  }
}
