// The question before the main dialog closes while the device's flash is
// being written (template 104, as on Windows): the text with the warning
// icon, Continue (the default, and what Escape and the close box choose)
// and Stop.
#pragma once

#include <QDialog>

#include <string>

class QPlainTextEdit;
class QPushButton;

class CStopUpdateDlg : public QDialog {
public:
  // With the owner's caption; strText is the question.
  CStopUpdateDlg(QWidget& owner, const std::string& strText);

  QString Text() const;
  QPushButton* ContinueButton() const { return m_pContinue; }
  QPushButton* StopButton() const { return m_pStop; }
  // Runs the question; true when the user chose Stop.
  bool Ask();

private:
  QPlainTextEdit* m_pText;
  QPushButton* m_pContinue;
  QPushButton* m_pStop;
};
