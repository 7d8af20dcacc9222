// The About box (template 100): the icon, the title, one line of text and
// the line with the program's version and the image it carries.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

class CAboutDlg : public QDialog {
public:
  explicit CAboutDlg(QWidget* pParent = nullptr);

  QLineEdit* m_editTitle;
  QLabel* m_labelVersion;
};
