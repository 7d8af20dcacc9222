// The main updater dialog on Windows: template 103 run modally, as the hub's
// window. Its events go to the hub; the hub's calls from any thread are
// served on the dialog's thread. Exit, Escape, the close box and Alt+F4 end
// it: at once, or, while the hub has the window ask first, once the user has
// chosen Stop. The hub's OnDestroy runs and every later call of the hub
// returns at once.
#pragma once

#include "app/updater_window.h"
#include "win32/win32_call_queue.h"

#include <cstdint>

class CVantorUpdatorDlg;
struct HDROP__;
struct HWND__;
struct HICON__;

// The system menu's About command.
constexpr unsigned IDM_ABOUTBOX = 0x10;

class CWin32UpdaterDialog : public CUpdaterWindow {
public:
  CWin32UpdaterDialog();
  ~CWin32UpdaterDialog() override;
  CWin32UpdaterDialog(const CWin32UpdaterDialog&) = delete;
  CWin32UpdaterDialog& operator=(const CWin32UpdaterDialog&) = delete;

  // The hub whose events this dialog raises; it is destroyed before the
  // dialog.
  void Attach(CVantorUpdatorDlg* pHub) { m_pHub = pHub; }
  // Runs the dialog until it ends; the hub's OnInitDialog runs inside.
  void DoModal();
  // The window is gone for the hub: pending and later calls return at once.
  void MarkGone() override { m_calls.Close(); }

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

private:
  static intptr_t __stdcall DialogProc(HWND__* hWnd, unsigned nMsg, uintptr_t wParam,
                                       intptr_t lParam);
  intptr_t OnMessage(unsigned nMsg, uintptr_t wParam, intptr_t lParam);
  void OnInitDialog();
  void OnCommand(int nId, int nCode, HWND__* hControl);
  bool OnSysCommand(unsigned nId);
  // "Firmware file...": the system's file chooser, then the file chosen is
  // taken as a dropped one is (TakeFile).
  void OnFirmwareFile();
  void OnDropFiles(HDROP__* hDrop);
  // Makes the file the image of the next update, or says why not; the
  // image's lines show what is in use either way.
  void TakeFile(const std::string& strPath);
  void ShowFirmware();
  void RunErrorBox(const std::string& strText);
  // The question before closing mid-update; true when the user chose Stop.
  bool AskStop();
  void OnAbout();
  // The About item at a screen point: alone in the dialog's menu, or after
  // the status line's own Copy and Select All.
  void OnContextMenu(HWND__* hClicked, int x, int y);
  // The status line's window procedure, which keeps its right clicks to
  // itself: its menu comes from the dialog instead.
  static intptr_t __stdcall StatusProc(HWND__* hWnd, unsigned nMsg, uintptr_t wParam,
                                       intptr_t lParam);
  bool OnPaint();
  void OnDestroy();
  // The percentage under the bar, from the bar's range and position.
  void ShowPercent();
  // Sends a message to a control of the dialog.
  intptr_t SendToControl(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam);

  CVantorUpdatorDlg* m_pHub = nullptr;
  CWin32CallQueue m_calls;
  HWND__* m_hWnd = nullptr;
  HICON__* m_hIcon = nullptr;
  intptr_t m_pfnStatusProc = 0; // the status line's own window procedure
  bool m_bAskBeforeClosing = false;
  HWND__* m_hQuestion = nullptr; // the question, while it is up
};
