#include "ui/updater_dialog.h"

#include "app/dialog_texts.h"
#include "app/vantor_updator_dlg.h"
#include "res/dialog_templates.h"
#include "res/texts.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/dialog_layout.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <memory>
#include <QKeyEvent>

namespace {

QString FromUtf8(const std::string& strText) {
  return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
}

} // namespace

CUpdaterDialog::CUpdaterDialog(QWidget* pParent) : QDialog(pParent) {
  const std::vector<QWidget*> controls = BuildDialog(*this, DESKTOP_UPDATER_DIALOG_TEMPLATE);
  for (int i = 0; i < DESKTOP_UPDATER_DIALOG_TEMPLATE.nControls; ++i) {
    const int nId = DESKTOP_UPDATER_DIALOG_TEMPLATE.pControls[i].nId;
    if (nId != IDC_STATIC)
      m_controls[nId] = controls[static_cast<size_t>(i)];
  }
  setWindowIcon(AppIcon());
  ShowPercent();

  connect(static_cast<QPushButton*>(Control(IDOK)), &QPushButton::clicked, this, [this] {
    if (m_pHub && !m_bDestroyed)
      m_pHub->OnExecute();
  });
  connect(static_cast<QPushButton*>(Control(IDCANCEL)), &QPushButton::clicked, this,
          &QDialog::reject);
  connect(static_cast<QPushButton*>(Control(IDC_RESCAN)), &QPushButton::clicked, this, [this] {
    if (m_pHub && !m_bDestroyed)
      m_pHub->OnBnClickedRescan();
  });
  // Only the user's choices: the hub's own selections come back through
  // SetListCurSel and are mirrored already.
  connect(static_cast<QComboBox*>(Control(IDC_MIDI_IN)), &QComboBox::activated, this,
          [this](int nIndex) {
            if (m_pHub)
              m_pHub->m_cmbMidiIn.OnSelChange(nIndex);
          });
  connect(static_cast<QComboBox*>(Control(IDC_MIDI_OUT)), &QComboBox::activated, this,
          [this](int nIndex) {
            if (m_pHub)
              m_pHub->m_cmbMidiOut.OnSelChange(nIndex);
          });
  // The About item from everywhere: the status line's own menu carries it
  // too, the lists (which keep right clicks to themselves) offer the
  // dialog's menu, the other controls leave their right clicks to the
  // dialog; and F1 (keyPressEvent).
  auto* pStatus = static_cast<QLineEdit*>(Control(IDC_STATUS));
  pStatus->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pStatus, &QLineEdit::customContextMenuRequested, this, [this, pStatus](QPoint at) {
    std::unique_ptr<QMenu> pMenu(pStatus->createStandardContextMenu());
    pMenu->addSeparator();
    RunAboutMenu(*pMenu, pStatus->mapToGlobal(at));
  });
  for (int nId : {IDC_MIDI_IN, IDC_MIDI_OUT}) {
    QWidget* pList = Control(nId);
    pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pList, &QWidget::customContextMenuRequested, this, [this, pList](QPoint at) {
      QMenu menu(this);
      RunAboutMenu(menu, pList->mapToGlobal(at));
    });
  }
  Control(IDOK)->setFocus();
}

CUpdaterDialog::~CUpdaterDialog() { MarkGone(); }

QWidget* CUpdaterDialog::Control(int nId) const {
  const auto it = m_controls.find(nId);
  return it == m_controls.end() ? nullptr : it->second;
}

void CUpdaterDialog::done(int nResult) {
  if (!m_bDestroyed) {
    m_bDestroyed = true;
    // The hub learns first, so a worker released below finds it closing.
    if (m_pHub)
      m_pHub->OnDestroy();
    MarkGone();
  }
  QDialog::done(nResult);
}

void CUpdaterDialog::reject() {
  if (m_bAskBeforeClosing && !m_bDestroyed && (m_pQuestion || !AskStopUpdate()))
    return;
  QDialog::reject();
}

bool CUpdaterDialog::AskStopUpdate() {
  QMessageBox box(QMessageBox::Warning, windowTitle(), QString::fromUtf8(TEXT_STOP_UPDATE),
                  QMessageBox::NoButton, this);
  box.setTextFormat(Qt::PlainText);
  QPushButton* pContinue = box.addButton(QString::fromUtf8(TEXT_CONTINUE), QMessageBox::RejectRole);
  QPushButton* pStop = box.addButton(QString::fromUtf8(TEXT_STOP), QMessageBox::DestructiveRole);
  // A second stray key keeps the update going.
  box.setDefaultButton(pContinue);
  box.setEscapeButton(pContinue);
  m_pQuestion = &box;
  RunBox(box);
  m_pQuestion = nullptr;
  return box.clickedButton() == pStop && !m_bDestroyed;
}

void CUpdaterDialog::MarkGone() {
  m_calls.Close();
  // Each box's modal loop returns to the call that opened it.
  for (const QPointer<QMessageBox>& pBox : m_boxes) {
    if (pBox)
      pBox->reject();
  }
}

void CUpdaterDialog::contextMenuEvent(QContextMenuEvent* pEvent) {
  QMenu menu(this);
  RunAboutMenu(menu, pEvent->globalPos());
}

void CUpdaterDialog::RunAboutMenu(QMenu& menu, QPoint at) {
  QAction* pAbout = menu.addAction(QString::fromUtf8(TEXT_ABOUTBOX));
  // The box opens after the menu has closed.
  if (menu.exec(at) == pAbout && !m_bDestroyed)
    OnAbout();
}

void CUpdaterDialog::keyPressEvent(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_F1 && pEvent->modifiers() == Qt::NoModifier) {
    if (!m_bDestroyed)
      OnAbout();
    return;
  }
  QDialog::keyPressEvent(pEvent);
}

void CUpdaterDialog::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CUpdaterDialog::SetCaption(const std::string& strCaption) {
  m_calls.Call([this, strCaption] { setWindowTitle(FromUtf8(strCaption)); });
}

void CUpdaterDialog::SetControlText(int nId, const std::string& strText) {
  m_calls.Call([this, nId, strText] {
    QWidget* pControl = Control(nId);
    if (auto* pEdit = qobject_cast<QLineEdit*>(pControl))
      pEdit->setText(FromUtf8(strText));
    else if (auto* pButton = qobject_cast<QPushButton*>(pControl))
      pButton->setText(FromUtf8(strText));
  });
}

void CUpdaterDialog::EnableControl(int nId, bool bEnable) {
  m_calls.Call([this, nId, bEnable] {
    if (QWidget* pControl = Control(nId))
      pControl->setEnabled(bEnable);
  });
}

void CUpdaterDialog::SetProgressRange(int nId, int nLower, int nUpper) {
  m_calls.Call([this, nId, nLower, nUpper] {
    if (auto* pProgress = qobject_cast<QProgressBar*>(Control(nId))) {
      // The position stays, within the new range.
      const int nPos = pProgress->value();
      pProgress->setRange(nLower, nUpper);
      pProgress->setValue(qBound(nLower, nPos, nUpper));
      ShowPercent();
    }
  });
}

void CUpdaterDialog::SetProgressPos(int nId, int nPos) {
  m_calls.Call([this, nId, nPos] {
    if (auto* pProgress = qobject_cast<QProgressBar*>(Control(nId))) {
      pProgress->setValue(nPos);
      ShowPercent();
    }
  });
}

void CUpdaterDialog::ShowPercent() {
  const auto* pProgress = static_cast<QProgressBar*>(Control(IDC_PROGRESS));
  static_cast<QLabel*>(Control(IDC_PERCENT))
      ->setText(FromUtf8(
          PercentText(pProgress->value(), pProgress->minimum(), pProgress->maximum())));
}

void CUpdaterDialog::ResetList(int nId) {
  m_calls.Call([this, nId] {
    if (auto* pList = qobject_cast<QComboBox*>(Control(nId)))
      pList->clear();
  });
}

void CUpdaterDialog::AddListString(int nId, const std::string& strText) {
  m_calls.Call([this, nId, strText] {
    if (auto* pList = qobject_cast<QComboBox*>(Control(nId))) {
      // clear() leaves nothing selected; an added entry must not select
      // itself, as the hub's selection stays as it is.
      const int nCurrent = pList->count() == 0 ? -1 : pList->currentIndex();
      pList->addItem(FromUtf8(strText));
      pList->setCurrentIndex(nCurrent);
    }
  });
}

void CUpdaterDialog::SetListCurSel(int nId, int nIndex) {
  m_calls.Call([this, nId, nIndex] {
    if (auto* pList = qobject_cast<QComboBox*>(Control(nId)))
      pList->setCurrentIndex(nIndex);
  });
}

void CUpdaterDialog::ShowErrorBox(int, const std::string& strText) {
  m_calls.Call([this, strText = FromUtf8(strText)] { RunErrorBox(strText); });
}

void CUpdaterDialog::RunErrorBox(const QString& strText) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(TEXT_ERROR_CAPTION), strText,
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  RunBox(box);
}

void CUpdaterDialog::RunBox(QMessageBox& box) {
  m_boxes.emplace_back(&box);
  box.exec();
  std::erase(m_boxes, QPointer<QMessageBox>(&box));
}

void CUpdaterDialog::AskBeforeClosing(bool bAsk) {
  m_calls.Call([this, bAsk] {
    m_bAskBeforeClosing = bAsk;
    // The update has ended: there is nothing left to stop, and the dialog
    // stays open showing how it ended.
    if (!bAsk && m_pQuestion)
      m_pQuestion->reject();
  });
}
