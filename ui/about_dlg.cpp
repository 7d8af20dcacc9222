/*
 * Fills a dialog that BuildDialog lays out from the About template. The constructor builds the
 * controls first, then finds each by id and kind and gives it its content. The kind asked for
 * settles the cast: CreateControl makes a QLabel for Picture and Label, a QLineEdit for Edit and a
 * QPlainTextEdit for Text, so kind and cast must change together.
 */
#include "ui/about_dlg.h"

#include "app/build_identity.h"
#include "res/texts.h"
#include "ui/app_icon.h"
#include "ui/dialog_layout.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
  const DialogTemplate& dialogTemplate = DESKTOP_ABOUT_DIALOG_TEMPLATE;
  const std::vector<QWidget*> controls = BuildDialog(*this, dialogTemplate);
  setWindowTitle(QString::fromUtf8(TEXT_ABOUT_CAPTION));
  const QIcon icon = AppIcon();
  setWindowIcon(icon);
  // An icon static takes the icon's own size at its position.
  auto* pIcon = static_cast<QLabel*>(
      FindControl(dialogTemplate, controls, IDC_STATIC, DialogControlKind::Picture));
  pIcon->setPixmap(icon.pixmap(32, 32));
  pIcon->resize(32, 32);
  // Always the plain title, whatever this copy's instance number.
  m_editTitle = static_cast<QLineEdit*>(
      FindControl(dialogTemplate, controls, IDC_ABOUT_TITLE, DialogControlKind::Edit));
  m_editTitle->setText(QString::fromUtf8(TEXT_TITLE));
  m_labelVersion = static_cast<QLabel*>(
      FindControl(dialogTemplate, controls, IDC_ABOUT_VERSION, DialogControlKind::Label));
  // The line keeps to its one row, in the label's font.
  const QFontMetrics metrics(m_labelVersion->font());
  // BuildDialog has already given the label its final geometry, so this width holds for the test
  // below, which AboutVersionLine receives to learn whether a line fits.
  const int nWidth = m_labelVersion->contentsRect().width();
  m_labelVersion->setText(QString::fromStdString(AboutVersionLine([&](const std::string& strLine) {
    return metrics.horizontalAdvance(QString::fromStdString(strLine)) <= nWidth;
  })));
  m_textImage = static_cast<QPlainTextEdit*>(
      FindControl(dialogTemplate, controls, IDC_ABOUT_IMAGE, DialogControlKind::Text));
  m_textImage->setPlainText(QString::fromStdString(AboutImageDetails()));
  auto* pOk = static_cast<QPushButton*>(
      FindControl(dialogTemplate, controls, IDOK, DialogControlKind::DefPushButton));
  // Closes the dialog with the result Accepted.
  connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
  pOk->setFocus();
}
