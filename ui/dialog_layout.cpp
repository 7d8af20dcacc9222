/*
 * Turns a dialog template, measured in dialog units, into Qt widgets at fixed pixel positions,
 * without a Qt layout. BuildDialog sets the font, derives the units from it, sizes the dialog,
 * creates the controls and then chains their tab stops. The widgets come back in template order,
 * and FindControl relies on that: it searches the template and returns the widget at the same
 * index.
 */
#include "ui/dialog_layout.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Rounds like the dialog manager's MulDiv: to the nearest, halves away from 0.
int MulDiv(int nValue, int nNumerator, int nDenominator) {
  // Widened before multiplying, so that the product cannot overflow an int.
  const long long nProduct = static_cast<long long>(nValue) * nNumerator;
  const long long nHalf = nDenominator / 2;
  // Division truncates toward 0, so the half takes the product's sign: 42 / 4 gives (42 + 2) / 4 =
  // 11, and -42 / 4 gives -11. The denominator must be positive.
  return static_cast<int>((nProduct >= 0 ? nProduct + nHalf : nProduct - nHalf) / nDenominator);
}

// A read-only text on the dialog's own background.
void SetDialogBackground(QWidget& text, const QDialog& dialog) {
  QPalette palette = text.palette();
  palette.setColor(QPalette::Base, dialog.palette().color(QPalette::Window));
  text.setPalette(palette);
}

// The dialog is each widget's parent and so deletes it. Every kind needs a case in the switch,
// since pWidget is used right after it.
QWidget* CreateControl(const DialogControl& control, QDialog& dialog, const CDialogUnits& units) {
  const QString strText = control.pszText ? QString::fromUtf8(control.pszText) : QString();
  QWidget* pWidget = nullptr;
  switch (control.kind) {
  case DialogControlKind::PushButton:
  case DialogControlKind::DefPushButton: {
    auto* pButton = new QPushButton(strText, &dialog);
    pButton->setDefault(control.kind == DialogControlKind::DefPushButton);
    pWidget = pButton;
    break;
  }
  case DialogControlKind::Label:
  case DialogControlKind::Picture:
    pWidget = new QLabel(strText, &dialog);
    break;
  case DialogControlKind::LabelRight: {
    auto* pLabel = new QLabel(strText, &dialog);
    pLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pWidget = pLabel;
    break;
  }
  case DialogControlKind::Text: {
    auto* pText = new QPlainTextEdit(strText, &dialog);
    pText->setReadOnly(true);
    pText->setFrameShape(QFrame::NoFrame);
    pText->document()->setDocumentMargin(0);
    // With no horizontal scroll bar, a word longer than the line has to break inside itself to
    // stay visible.
    pText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    pText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetDialogBackground(*pText, dialog);
    pWidget = pText;
    break;
  }
  case DialogControlKind::DropList: {
    auto* pList = new QComboBox(&dialog);
    pList->setEditable(false);
    pWidget = pList;
    break;
  }
  case DialogControlKind::Progress: {
    auto* pProgress = new QProgressBar(&dialog);
    pProgress->setTextVisible(false);
    // A new bar stands at 0 of 0..100, not in Qt's "reset" state.
    pProgress->setRange(0, 100);
    pProgress->setValue(0);
    pWidget = pProgress;
    break;
  }
  case DialogControlKind::Edit: {
    // Read-only and frameless, on the dialog's background: reads like a
    // label whose text can still be selected and scrolled.
    auto* pEdit = new QLineEdit(strText, &dialog);
    pEdit->setReadOnly(true);
    pEdit->setFrame(false);
    SetDialogBackground(*pEdit, dialog);
    pWidget = pEdit;
    break;
  }
  }
  QRect rect = units.Rect(control.x, control.y, control.cx, control.cy);
  if (control.kind == DialogControlKind::DropList) {
    // The template's height is that of the open list; the closed box is as
    // high as its font needs.
    auto* pList = static_cast<QComboBox*>(pWidget);
    const int nBoxHeight = pList->sizeHint().height();
    const int nItemHeight = QFontMetrics(dialog.font()).height();
    // Worked out before the next line overwrites the template's height. A height of 100 with a box
    // of 24 and items of 16 shows 76 / 16 = 4 items; at least one is shown, however small the
    // template's height.
    pList->setMaxVisibleItems(qMax(1, (rect.height() - nBoxHeight) / qMax(1, nItemHeight)));
    rect.setHeight(nBoxHeight);
  }
  pWidget->setGeometry(rect);
  pWidget->setFocusPolicy(control.bTabStop ? Qt::StrongFocus : Qt::NoFocus);
  // Read-only texts take no drop: a file dropped on them reaches the dialog.
  if (control.kind == DialogControlKind::Edit || control.kind == DialogControlKind::Text)
    pWidget->setAcceptDrops(false);
  return pWidget;
}

} // namespace

// Qt silently substitutes another font for a missing face; QFontInfo tells which one was really
// taken. On a mismatch the application's font is used whole, so the template's point size is
// dropped too.
QFont DialogFont(const DialogTemplate& dialogTemplate) {
  QFont font(QString::fromUtf8(dialogTemplate.pszFontFace), dialogTemplate.nPointSize);
  if (QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0)
    return font;
  return QApplication::font();
}

CDialogUnits::CDialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the Latin letters, rounded as the dialog manager
  // rounds it.
  const int nLetters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // 52 letters divided by 26 give twice the average, which is then halved and rounded up: a width
  // of 338 gives 13, then 14 / 2 = 7.
  m_nAverageCharWidth = (nLetters / 26 + 1) / 2;
  m_nCharHeight = metrics.height();
}

// A horizontal unit is a quarter of the average character width: at 7 pixels, 50 units are 350 / 4
// = 87.5, so 88.
int CDialogUnits::X(int nUnits) const { return MulDiv(nUnits, m_nAverageCharWidth, 4); }

int CDialogUnits::Y(int nUnits) const { return MulDiv(nUnits, m_nCharHeight, 8); }

// Converts the edges and subtracts, so that neighbouring controls meet exactly. At a character
// width of 6, x 1 and cx 1 run from pixel 2 to 3, a width of 1; converting cx alone would give 2
// and overlap the next control.
QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const {
  const int nLeft = X(x);
  const int nTop = Y(y);
  return QRect(nLeft, nTop, X(x + cx) - nLeft, Y(y + cy) - nTop);
}

std::vector<QWidget*> BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate) {
  // A modal frame with caption and close box; no minimize or maximize box.
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setFont(DialogFont(dialogTemplate));
  // Must follow setFont, as every position and size scales with this font.
  const CDialogUnits units(dialog.font());
  dialog.setFixedSize(units.X(dialogTemplate.cx), units.Y(dialogTemplate.cy));
  std::vector<QWidget*> controls;
  for (int i = 0; i < dialogTemplate.nControls; ++i)
    controls.push_back(CreateControl(dialogTemplate.pControls[i], dialog, units));
  // Links each tab stop to the one before it, in template order: A to B, then B to C. Controls
  // that are no tab stop are skipped without breaking the chain.
  QWidget* pPrevious = nullptr;
  for (int i = 0; i < dialogTemplate.nControls; ++i) {
    if (!dialogTemplate.pControls[i].bTabStop)
      continue;
    if (pPrevious)
      QWidget::setTabOrder(pPrevious, controls[static_cast<size_t>(i)]);
    pPrevious = controls[static_cast<size_t>(i)];
  }
  return controls;
}

// Matches on the kind as well as the id, so controls that share an id can be told apart by kind.
// The first match in template order wins; null when there is none.
QWidget* FindControl(const DialogTemplate& dialogTemplate, const std::vector<QWidget*>& controls,
                     int nId, DialogControlKind kind) {
  for (int i = 0; i < dialogTemplate.nControls && i < static_cast<int>(controls.size()); ++i) {
    const DialogControl& control = dialogTemplate.pControls[i];
    if (control.nId == nId && control.kind == kind)
      return controls[static_cast<size_t>(i)];
  }
  return nullptr;
}
