// The About box (template 100): the icon, the title and one line of text.
#pragma once

#include <QDialog>

class QLineEdit;

class CAboutDlg : public QDialog {
public:
  explicit CAboutDlg(QWidget* pParent = nullptr);

  QLineEdit* m_editTitle;
};
