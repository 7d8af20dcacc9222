// The terminal as the hub's window: the status line and a progress bar
// redrawn in place on a terminal, one plain line per status text otherwise,
// or one JSON object per line for scripts. An error box becomes its text on
// standard error, dismissed at once.
#pragma once

#include "app/updater_window.h"

#include <cstdio>
#include <mutex>
#include <string>

enum class TerminalMode { Interactive, Plain, Quiet, Json };

class CTerminalWindow : public CUpdaterWindow {
public:
  CTerminalWindow(TerminalMode mode, std::FILE* pOut, std::FILE* pErr);

  void SetCaption(const std::string& strCaption) override;
  void SetControlText(int nId, const std::string& strText) override;
  void EnableControl(int nId, bool bEnable) override;
  void SetProgressRange(int nId, int nLower, int nUpper) override;
  void SetProgressPos(int nId, int nPos) override;
  void ResetList(int nId) override;
  void AddListString(int nId, const std::string& strText) override;
  void SetListCurSel(int nId, int nIndex) override;
  void ShowErrorBox(const std::string& strText) override;

  // Every later call returns at once without output.
  void MarkGone() override;
  // The last error shown, empty when none; the status line's text.
  std::string LastError();
  std::string StatusText();

private:
  void RedrawLine();    // m_lock held
  void EndLine();       // m_lock held
  void JsonLine(const char* pszEvent, const std::string& strField); // m_lock held

  const TerminalMode m_mode;
  std::FILE* const m_pOut;
  std::FILE* const m_pErr;
  std::mutex m_lock;
  bool m_bGone = false;
  bool m_bLineOpen = false; // an interactive line is drawn and not ended
  std::string m_strStatus;
  std::string m_strLastError;
  int m_nProgressUpper = 0;
  int m_nProgressPos = 0;
};

// strText as a JSON string literal, quotes included.
std::string JsonString(const std::string& strText);
