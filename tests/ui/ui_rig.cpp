/*
 * Assembles the real dialog and hub over a simulated device and gives tests typed access to the
 * controls, simulated clicks and a timer-driven watcher for windows. The hub is attached before it
 * is initialised, and the window is shown last.
 */
#include "tests/ui/ui_rig.h"


#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

UpdateTiming UiTiming() {
  UpdateTiming timing;
  timing.nBlockPauseMs = 0;
  timing.nPollPeriodMs = 5;
  return timing;
}

CUiRig::CUiRig(int nInstanceNo, const CKorvexSimOptions& options)
    : m_sim(m_platform.AddSimulatedKorvex(nInstanceNo, options)),
      m_pHub(std::make_unique<CVantorUpdatorDlg>(m_platform.Driver(), m_dlg, nInstanceNo,
                                                 UiTiming())) {
  m_dlg.Attach(m_pHub.get());
  m_pHub->OnInitDialog();
  m_dlg.show();
}

CUiRig::~CUiRig() {
  // The hub was given m_dlg and the platform's driver by the constructor, so it is destroyed here
  // while both still exist.
  m_dlg.MarkGone();
  m_pHub.reset();
}

QPushButton* CUiRig::Button(int nId) const {
  return qobject_cast<QPushButton*>(m_dlg.Control(nId));
}

QComboBox* CUiRig::List(int nId) const { return qobject_cast<QComboBox*>(m_dlg.Control(nId)); }

QLineEdit* CUiRig::Status() const { return qobject_cast<QLineEdit*>(m_dlg.Control(IDC_STATUS)); }

QProgressBar* CUiRig::Progress() const {
  return qobject_cast<QProgressBar*>(m_dlg.Control(IDC_PROGRESS));
}

bool CUiRig::UpdateControlsEnabled(bool bEnabled) const {
  for (int nId : {IDC_MIDI_IN, IDC_MIDI_OUT, IDOK, IDC_RESCAN}) {
    if (m_dlg.Control(nId)->isEnabled() != bEnabled)
      return false;
  }
  return true;
}

void ClickOk(QWidget* pBox) {
  auto* pMessageBox = qobject_cast<QMessageBox*>(pBox);
  QTest::mouseClick(pMessageBox->button(QMessageBox::Ok), Qt::LeftButton);
}

CWhenShown::CWhenShown(std::function<QWidget*()> fnFind, std::function<void(QWidget*)> fnAction,
                       int nTimeoutMs)
    : m_nTicksLeft(nTimeoutMs / 10) {
  QObject::connect(&m_timer, &QTimer::timeout, [this, fnFind, fnAction] {
    if (QWidget* pWindow = fnFind()) {
      // Stop and mark before acting: an action may wait in an event loop of its own, where a live
      // timer would find the window again and run the action twice. Ran() can therefore be true
      // while the action is still going.
      m_timer.stop();
      m_bRan = true;
      fnAction(pWindow);
    } else if (--m_nTicksLeft <= 0) {
      m_timer.stop();
    }
  });
  m_timer.start(10);
}

CWhenShown::~CWhenShown() { m_timer.stop(); }
