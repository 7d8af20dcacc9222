/*
 * Asks whether to stop a running update: the constructor builds the box from its template and
 * gives its two buttons different results, and Ask turns the result into yes or no.
 */
#include "ui/stop_update_dlg.h"

#include "res/dialog_templates.h"
#include "ui/dialog_layout.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

CStopUpdateDlg::CStopUpdateDlg(QWidget& owner, const std::string& strText) : QDialog(&owner) {
  const DialogTemplate& dialogTemplate = STOP_UPDATE_TEMPLATE;
  const std::vector<QWidget*> controls = BuildDialog(*this, dialogTemplate);
  setWindowTitle(owner.windowTitle());
  // The template must hold each id below with exactly the kind named, as the pointer found is used
  // straight away.
  auto* pIcon = static_cast<QLabel*>(FindControl(dialogTemplate, controls, IDC_STOP_UPDATE_ICON,
                                                 DialogControlKind::Picture));
  pIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  pIcon->resize(32, 32);
  m_pText = static_cast<QPlainTextEdit*>(
      FindControl(dialogTemplate, controls, IDC_STOP_UPDATE_TEXT, DialogControlKind::Text));
  m_pText->setPlainText(QString::fromStdString(strText));
  m_pContinue = static_cast<QPushButton*>(
      FindControl(dialogTemplate, controls, IDCANCEL, DialogControlKind::DefPushButton));
  m_pStop = static_cast<QPushButton*>(
      FindControl(dialogTemplate, controls, IDC_STOP_UPDATE_STOP, DialogControlKind::PushButton));
  connect(m_pContinue, &QPushButton::clicked, this, &QDialog::reject);
  // The button's id becomes the dialog's result, the one value Ask looks for.
  connect(m_pStop, &QPushButton::clicked, this, [this] { done(IDC_STOP_UPDATE_STOP); });
  // A second stray key keeps the update going.
  m_pContinue->setFocus();
}

QString CStopUpdateDlg::Text() const { return m_pText->toPlainText(); }

// Any other result means going on, a reject() from outside included.
bool CStopUpdateDlg::Ask() { return exec() == IDC_STOP_UPDATE_STOP; }
