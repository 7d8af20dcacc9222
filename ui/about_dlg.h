// The About box (template 100): the icon, the title, one line of text, the
// line with the program's version and the image it carries, and what that
// image is.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

class CAboutDlg : public QDialog {
public:
  explicit CAboutDlg(QWidget* pParent = nullptr);

  QLineEdit* m_editTitle;
  QLabel* m_labelVersion;
  QPlainTextEdit* m_textImage;
};
