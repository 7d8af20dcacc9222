/*
 * Shows the updater's main dialog and carries traffic both ways between its widgets and the hub.
 * Button clicks, list choices and dropped files go straight to the hub, while the hub's calls are
 * wrapped as closures and handed to m_calls, to run on the dialog's thread. Boxes run through
 * RunBox are recorded in m_boxes, so that closing can dismiss them. Closing passes through reject,
 * which may ask first, and then done, which tells the hub, closes the queue and rejects those
 * boxes, in that order. m_bDestroyed marks that state for handlers that resume after a nested
 * event loop.
 */
#include "ui/updater_dialog.h"

#include "app/desktop_dialog.h"
#include "app/firmware_choice.h"
#include "app/vantor_updator_dlg.h"
#include "res/dialog_templates.h"
#include "res/texts.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/dialog_layout.h"
#include "ui/stop_update_dlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <memory>
#include <QKeyEvent>

namespace {

// The explicit size keeps a NUL inside the text from ending it early.
QString FromUtf8(const std::string& strText) {
  return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
}

} // namespace

CUpdaterDialog::CUpdaterDialog(QWidget* pParent) : QDialog(pParent) {
  // The result runs parallel to the template's pControls, so index i pairs a widget with its id.
  // Controls under IDC_STATIC stay out of the map, because that id is shared and cannot name one
  // widget.
  const std::vector<QWidget*> controls = BuildDialog(*this, DESKTOP_UPDATER_DIALOG_TEMPLATE);
  for (int i = 0; i < DESKTOP_UPDATER_DIALOG_TEMPLATE.nControls; ++i) {
    const int nId = DESKTOP_UPDATER_DIALOG_TEMPLATE.pControls[i].nId;
    if (nId != IDC_STATIC)
      m_controls[nId] = controls[static_cast<size_t>(i)];
  }
  setWindowIcon(AppIcon());
  // Must follow the loop above, as ShowPercent finds the bar and its label through m_controls.
  ShowPercent();

  // The hub is null until Attach, and m_bDestroyed is set once done has begun; a click outside
  // that span does nothing.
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
  connect(static_cast<QPushButton*>(Control(IDC_FIRMWARE_FILE)), &QPushButton::clicked, this,
          &CUpdaterDialog::OnFirmwareFile);
  // A firmware file dropped anywhere on the dialog is taken as if chosen.
  setAcceptDrops(true);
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
  // Under this policy the widget emits a signal with a point in its own coordinates instead of
  // opening its menu, hence mapToGlobal below.
  pStatus->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pStatus, &QLineEdit::customContextMenuRequested, this, [this, pStatus](QPoint at) {
    // The caller owns the menu that Qt creates here; it is freed after RunAboutMenu returns, so it
    // outlives an About box opened from it.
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

// Also covers a dialog destroyed without passing through done, so that the queue is closed before
// the members go.
CUpdaterDialog::~CUpdaterDialog() { MarkGone(); }

void CUpdaterDialog::Attach(CVantorUpdatorDlg* pHub) {
  m_pHub = pHub;
  // The image comes from the hub, so its lines are first filled here and not in the constructor.
  ShowFirmware();
}

void CUpdaterDialog::OnFirmwareFile() {
  QFileDialog chooser(this, QString::fromUtf8(TEXT_FIRMWARE_CHOOSER_CAPTION), QString(),
                      QStringLiteral("%1 (*.bin);;%2 (*)")
                          .arg(QString::fromUtf8(TEXT_FIRMWARE_IMAGES), QString::fromUtf8(TEXT_ALL_FILES)));
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  // The chooser runs an event loop of its own, in which the dialog may end; m_bDestroyed is
  // therefore read after it returns.
  const bool bChosen = chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty();
  if (bChosen && !m_bDestroyed)
    TakeFile(chooser.selectedFiles().front());
}

void CUpdaterDialog::TakeFile(const QString& strPath) {
  if (!m_pHub || m_bDestroyed)
    return;
  const std::string strRefusal = TakeFirmwareFile(*m_pHub, strPath.toStdString());
  // Comes before the error box, which blocks until it is answered, so the lines behind the box
  // already show the image in use. An empty refusal means that the file was taken.
  ShowFirmware();
  if (!strRefusal.empty())
    RunErrorBox(FromUtf8(strRefusal));
  else if (Control(IDOK)->isEnabled())
    Control(IDOK)->setFocus(); // the next step is Execute
}

void CUpdaterDialog::ShowFirmware() {
  // Holding the shared pointer keeps this image alive while its text is built, even if the hub
  // moves on to another.
  const std::shared_ptr<const CFirmwareImage> pImage = m_pHub ? m_pHub->Firmware() : nullptr;
  static_cast<QPlainTextEdit*>(Control(IDC_FIRMWARE_INFO))
      ->setPlainText(pImage ? FromUtf8(FirmwareInfoText(*pImage)) : QString());
}

// One local file: the only thing a drop can be taken as.
QString CUpdaterDialog::DroppedFile(const QMimeData* pData) {
  // The size test must precede front(), which needs a non-empty list. Two files at once or a web
  // link give the empty string, which both callers read as a refusal.
  if (!pData || !pData->hasUrls() || pData->urls().size() != 1 || !pData->urls().front().isLocalFile())
    return QString();
  return pData->urls().front().toLocalFile();
}

void CUpdaterDialog::dragEnterEvent(QDragEnterEvent* pEvent) {
  // Qt delivers the later drop only if the drag is accepted here. What the file holds is judged
  // after the drop, by TakeFile.
  if (!DroppedFile(pEvent->mimeData()).isEmpty())
    pEvent->acceptProposedAction();
}

void CUpdaterDialog::dropEvent(QDropEvent* pEvent) {
  const QString strPath = DroppedFile(pEvent->mimeData());
  if (strPath.isEmpty())
    return;
  // Accepted before TakeFile, which may sit in an error box until the user answers.
  pEvent->acceptProposedAction();
  TakeFile(strPath);
}

QWidget* CUpdaterDialog::Control(int nId) const {
  const auto it = m_controls.find(nId);
  return it == m_controls.end() ? nullptr : it->second;
}

// QDialog's accept and reject both end here. The flag is set before the hub is told, so a repeated
// call does not run OnDestroy twice, yet still reaches QDialog::done.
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

// While asking is on, a request that comes with the question already up is dropped, so there is
// never a second question; otherwise the dialog closes only if AskStopUpdate returns true. With
// asking off, or once m_bDestroyed is set, no question is put.
void CUpdaterDialog::reject() {
  if (m_bAskBeforeClosing && !m_bDestroyed && (m_pQuestion || !AskStopUpdate()))
    return;
  QDialog::reject();
}

// Needs an attached hub, as m_pHub is used at once; reject calls it only while asking is on.
bool CUpdaterDialog::AskStopUpdate() {
  const std::shared_ptr<const CFirmwareImage> pImage = m_pHub->Firmware();
  CStopUpdateDlg question(*this, pImage ? StopQuestionText(*pImage) : TEXT_STOP_UPDATE);
  // Set just while the box runs, so that AskBeforeClosing(false), served inside the box's loop,
  // can find the question and withdraw it.
  m_pQuestion = &question;
  RunBox(question);
  m_pQuestion = nullptr;
  // A withdrawn question ends as rejected and so counts as Continue. If the dialog ended during
  // the question, the answer is false too, since nothing is left to close.
  return question.result() == IDC_STOP_UPDATE_STOP && !m_bDestroyed;
}

void CUpdaterDialog::MarkGone() {
  // Closing the queue first keeps the hub from opening a new box while the open ones are rejected.
  // reject() only asks a box's loop to end; RunBox erases the entry later, as that loop unwinds,
  // so m_boxes does not change under the iteration.
  m_calls.Close();
  // Each box's modal loop returns to the call that opened it.
  for (const QPointer<QDialog>& pBox : m_boxes) {
    if (pBox)
      pBox->reject();
  }
}

void CUpdaterDialog::contextMenuEvent(QContextMenuEvent* pEvent) {
  QMenu menu(this);
  RunAboutMenu(menu, pEvent->globalPos());
}

void CUpdaterDialog::RunAboutMenu(QMenu& menu, QPoint at) {
  // exec returns null when the menu is dismissed, which cannot equal this action.
  QAction* pAbout = menu.addAction(QString::fromUtf8(TEXT_ABOUTBOX));
  // The box opens after the menu has closed.
  if (menu.exec(at) == pAbout && !m_bDestroyed)
    OnAbout();
}

void CUpdaterDialog::keyPressEvent(QKeyEvent* pEvent) {
  // F1 with a modifier is passed on like other keys.
  if (pEvent->key() == Qt::Key_F1 && pEvent->modifiers() == Qt::NoModifier) {
    if (!m_bDestroyed)
      OnAbout();
    return;
  }
  // QDialog must see the remaining keys: it turns Escape into reject and Enter into a click on the
  // default button.
  QDialog::keyPressEvent(pEvent);
}

void CUpdaterDialog::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CUpdaterDialog::SetCaption(const std::string& strCaption) {
  // Captured by value, here and in the calls below, so the closure does not depend on the caller's
  // arguments.
  m_calls.Call([this, strCaption] { setWindowTitle(FromUtf8(strCaption)); });
}

void CUpdaterDialog::SetControlText(int nId, const std::string& strText) {
  m_calls.Call([this, nId, strText] {
    QWidget* pControl = Control(nId);
    // The widget's type decides: line edits and push buttons take the text. An unknown id gives
    // null, which both casts pass through, so nothing happens.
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
    // The image changes only between updates, when Rescan Device can be
    // pressed too.
    if (nId == IDC_RESCAN)
      Control(IDC_FIRMWARE_FILE)->setEnabled(bEnable);
  });
}

void CUpdaterDialog::SetProgressRange(int nId, int nLower, int nUpper) {
  m_calls.Call([this, nId, nLower, nUpper] {
    if (auto* pProgress = qobject_cast<QProgressBar*>(Control(nId))) {
      // The position stays, within the new range.
      const int nPos = pProgress->value();
      // setRange resets a position that falls outside the new range, so the old one is put back
      // clamped: 80 of 0..100 becomes 50 when the range shrinks to 0..50.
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
      // The bar ignores a position outside its range; the label is read back from the bar, so the
      // two agree even then.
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
      // The first entry added to an empty combo box becomes current by itself; restoring -1 undoes
      // that.
      pList->addItem(FromUtf8(strText));
      pList->setCurrentIndex(nCurrent);
    }
  });
}

void CUpdaterDialog::SetListCurSel(int nId, int nIndex) {
  m_calls.Call([this, nId, nIndex] {
    // This does not emit activated, the signal the constructor connects, so the hub's selection is
    // not echoed to it.
    if (auto* pList = qobject_cast<QComboBox*>(Control(nId)))
      pList->setCurrentIndex(nIndex);
  });
}

void CUpdaterDialog::ShowErrorBox(int nTextId, const std::string& strText) {
  m_calls.Call([this, strText = FromUtf8(DialogErrorText(nTextId, strText))] {
    RunErrorBox(strText);
  });
}

void CUpdaterDialog::ShowFailureBox(const CUpdateEvent& failed, const std::string& strText) {
  // The detail is taken from the event now, as the closure keeps no reference to it.
  m_calls.Call([this, strText = FromUtf8(strText), strDetail = FromUtf8(FailureDetail(failed))] {
    RunErrorBox(strText, strDetail);
  });
}

void CUpdaterDialog::RunErrorBox(const QString& strText, const QString& strDetail) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(TEXT_ERROR_CAPTION), strText,
                  QMessageBox::Ok, this);
  // By default Qt guesses whether a text is markup; a file name or message with angle brackets
  // must appear as it is.
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(strDetail);
  RunBox(box);
}

void CUpdaterDialog::RunBox(QDialog& box) {
  // Recorded before exec, because MarkGone may run inside the box's loop and must find it.
  m_boxes.emplace_back(&box);
  box.exec();
  std::erase(m_boxes, QPointer<QDialog>(&box));
}

void CUpdaterDialog::AskBeforeClosing(bool bAsk) {
  m_calls.Call([this, bAsk] {
    // Set within the served call, on the thread where reject reads it.
    m_bAskBeforeClosing = bAsk;
    // The update has ended: there is nothing left to stop, and the dialog
    // stays open showing how it ended.
    if (!bAsk && m_pQuestion)
      m_pQuestion->reject();
  });
}
