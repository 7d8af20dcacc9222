// The main updater dialog (template 103) as the hub's window. Its events go
// to the hub; the hub's calls from any thread are served on the dialog's
// thread. Exit, Escape and the close box end it: at once, or, while the hub
// has the window ask first, once the user has chosen Stop. The hub's
// OnDestroy runs and every later call of the hub returns at once.
#pragma once

#include "app/updater_window.h"
#include "ui/gui_call_queue.h"

#include <QDialog>
#include <QPointer>

#include <map>
#include <vector>

class CStopUpdateDlg;
class CVantorUpdatorDlg;
class QMenu;
class QMimeData;

class CUpdaterDialog : public QDialog, public CUpdaterWindow {
public:
  explicit CUpdaterDialog(QWidget* pParent = nullptr);
  ~CUpdaterDialog() override;

  // The hub whose events this dialog raises, before it is shown. The hub is
  // destroyed before the dialog.
  void Attach(CVantorUpdatorDlg* pHub);
  // The widget of a control id (IDOK, IDCANCEL, IDC_...); nullptr for others.
  QWidget* Control(int nId) const;
  // Opens the About box (modal; the hub's calls are served meanwhile).
  void OnAbout();
  // "Firmware file...": the file chooser, then the file chosen is taken as
  // a dropped one is (TakeFile).
  void OnFirmwareFile();
  // The window is gone for the hub: pending and later calls return at once
  // and open error boxes close. Done when the dialog ends; idempotent.
  void MarkGone() override;

  void SetCaption(const std::string& strCaption) override;
  void SetControlText(int nId, const std::string& strText) override;
  void EnableControl(int nId, bool bEnable) override;
  void SetProgressRange(int nId, int nLower, int nUpper) override;
  void SetProgressPos(int nId, int nPos) override;
  void ResetList(int nId) override;
  void AddListString(int nId, const std::string& strText) override;
  void SetListCurSel(int nId, int nIndex) override;
  void ShowErrorBox(int nTextId, const std::string& strText) override;
  void ShowFailureBox(const CUpdateEvent& failed, const std::string& strText) override;
  void AskBeforeClosing(bool bAsk) override;

  void done(int nResult) override;
  // Exit, Escape and the close box.
  void reject() override;

protected:
  void contextMenuEvent(QContextMenuEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override; // F1 opens the About box
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;

private:
  // Adds the About item to the menu, shows it at the global point and opens
  // the About box when the item is chosen.
  void RunAboutMenu(QMenu& menu, QPoint at);
  void RunErrorBox(const QString& strText, const QString& strDetail = QString());
  // Makes the file the image of the next update, or says why not; the
  // image's lines show what is in use either way.
  void TakeFile(const QString& strPath);
  void ShowFirmware();
  static QString DroppedFile(const QMimeData* pData);
  // The percentage under the bar, from the bar's range and position.
  void ShowPercent();
  // Runs a box of the dialog until it is answered or the window is gone.
  void RunBox(QDialog& box);
  // The question before closing mid-update; true when the user chose Stop.
  bool AskStopUpdate();

  CVantorUpdatorDlg* m_pHub = nullptr;
  CGuiCallQueue m_calls;
  std::map<int, QWidget*> m_controls;
  std::vector<QPointer<QDialog>> m_boxes; // open, innermost last
  bool m_bDestroyed = false;
  bool m_bAskBeforeClosing = false;
  QPointer<CStopUpdateDlg> m_pQuestion; // the question, while it is up
};
