// The terminal as the hub's window: the status line and a progress bar
// redrawn in place on a terminal, fitted to its width, one plain line per
// status text otherwise, or one JSON object per line for scripts. An error
// box becomes a report on standard error (the system's text first, then its
// details), dismissed at once.
#pragma once

#include "app/updater_window.h"
#include "tools/korvex-update/conversation.h"
#include "tools/korvex-update/error_report.h"
#include "tools/korvex-update/output_writer.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

enum class TerminalMode { Interactive, Plain, Quiet, Json };

class CTerminalWindow : public CUpdaterWindow {
public:
  // Writes through output: its lines to fdOut, reports to fdErr.
  CTerminalWindow(TerminalMode mode, COutputWriter& output, int fdOut = 1, int fdErr = 2);

  void SetCaption(const std::string& strCaption) override;
  void SetControlText(int nId, const std::string& strText) override;
  void EnableControl(int nId, bool bEnable) override;
  void SetProgressRange(int nId, int nLower, int nUpper) override;
  void SetProgressPos(int nId, int nPos) override;
  void ResetList(int nId) override;
  void AddListString(int nId, const std::string& strText) override;
  void SetListCurSel(int nId, int nIndex) override;
  // Shows the report that the describer makes of the error (by default the
  // text alone, with its exit status).
  void ShowErrorBox(int nTextId, const std::string& strText) override;
  // A terminal has no close box; what a signal does mid-update is the
  // program's own (main.cpp).
  void AskBeforeClosing(bool) override {}

  // Makes the report of each error box; set before the update starts.
  void SetDescriber(std::function<CErrorReport(int nTextId, const std::string& strText)> describe);
  // The terminal's width in columns, asked at every redraw (default: the
  // output's terminal, 80 when it cannot tell).
  void SetWidthSource(std::function<int()> width);

  // A failure the program itself reports (not an error box of the hub);
  // shown also once the window is gone.
  void ShowReport(const CErrorReport& report);
  // A refused block going out again: one line, or a JSON "resend" event.
  void ShowResend(const CResend& resend);
  // The last line of a JSON run: {"event":"result",...}; nothing otherwise.
  void ShowResult(int nCode, const std::string& strText, const CConversationState& state,
                  double dSeconds);
  // Text the program itself prints on its output (what the device
  // reported, the prompt), after the line drawn, if any, has ended.
  void Print(const std::string& strText);
  // Draws the line again at the terminal's width now (after a resize).
  void Refresh();

  // Every later call returns at once without output.
  void MarkGone() override;
  // The last error shown, empty when none, and its exit status (-1 when
  // none); the status line's text.
  std::string LastError();
  int LastErrorStatus();
  std::string StatusText();

private:
  void Out(const std::string& strText); // on standard output, m_lock held
  void RedrawLine(); // m_lock held
  // The bar's position and its time, for the rate (m_lock held).
  void MoveBar(int nPos);
  void EndLine();    // m_lock held
  void JsonLine(const std::string& strObject); // m_lock held
  void Report(const CErrorReport& report);     // m_lock held
  // The bar's tail: the share done, and once known the rate and time left.
  std::string ProgressTail(bool bWithRate) const; // m_lock held

  const TerminalMode m_mode;
  COutputWriter& m_output;
  const int m_fdOut;
  const int m_fdErr;
  std::mutex m_lock;
  std::function<CErrorReport(int, const std::string&)> m_describe;
  std::function<int()> m_width;
  bool m_bGone = false;
  bool m_bLineOpen = false; // an interactive line is drawn and not ended
  std::string m_strStatus;
  std::string m_strLastError;
  int m_nLastErrorStatus = -1;
  int m_nProgressUpper = 0;
  int m_nProgressPos = 0; // the bar's
  int m_nNextPos = -1;    // the last position set, shown with the next text
  // The first progress position seen and when, for the rate.
  int m_nFirstPos = -1;
  std::chrono::steady_clock::time_point m_firstAt;
  std::chrono::steady_clock::time_point m_lastAt;
};

// A refused block going out again, as a line says it.
std::string ResendText(const CResend& resend);

// The width of the terminal on the descriptor, 0 when it is none.
int TerminalWidth(int fd);
