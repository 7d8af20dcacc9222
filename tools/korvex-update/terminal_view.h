// What a run of korvex-update shows, made from its update's events: the
// status line and a progress bar redrawn in place on a terminal, fitted to
// its width, one plain line per status text otherwise, or one JSON object
// per line for scripts. A failure becomes a report on standard error (the
// system's text first, then its details). The status texts are the
// dialog's own, told at the same moments.
#pragma once

#include "engine/update_event.h"
#include "protocol/firmware_image.h"
#include "tools/korvex-update/error_report.h"
#include "tools/korvex-update/output_writer.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

enum class TerminalMode { Interactive, Plain, Quiet, Json };

// A refused block going out again.
struct CResend {
  uint32_t nAddress;
  int nStatus; // what the device answered the last send
  int nSend;   // this send's number, 2 .. MAX_BLOCK_SENDS
};

class CTerminalView : public CUpdateObserver {
public:
  // Writes through output: its lines to fdOut, reports to fdErr.
  CTerminalView(TerminalMode mode, COutputWriter& output, int fdOut = 1, int fdErr = 2);

  // One device of several (--all): each plain line and each line of a
  // report begins with "PORT: " (the name shown escaped, and in place of
  // the program's name), each JSON object carries the device's port and
  // system name first (exactly), and its result is a "device-result". With
  // bHoldReports the reports are kept for TakeHeldReports instead (a table
  // of the devices is being redrawn meanwhile).
  void ForDevice(const std::string& strPort, const std::string& strSystem, bool bHoldReports);

  // The update's events: the status texts, the progress, the resends; a
  // failure's report from the describer.
  void OnUpdateEvent(const CUpdateEvent& event) override;
  // Makes the report of a failure; set before the update starts.
  void SetDescriber(std::function<CErrorReport(const CUpdateEvent& failed)> describe);
  // The terminal's width in columns, asked at every redraw (default: the
  // output's terminal, 80 when it cannot tell).
  void SetWidthSource(std::function<int()> width);

  // A failure the program itself reports; shown also once the view is gone.
  void ShowReport(const CErrorReport& report);
  // The last line of a JSON run: {"event":"result",...}; nothing otherwise.
  void ShowResult(int nCode, const std::string& strText, const CRunAccount& account,
                  double dSeconds);
  // Text the program itself prints on its output (what the device
  // reported, the prompt), after the line drawn, if any, has ended.
  void Print(const std::string& strText);
  // One JSON object of the program's own, as a line of the JSON output.
  void PrintObject(const std::string& strObject);
  // Draws the line again at the terminal's width now (after a resize).
  void Refresh();
  // True when the view redraws a line in place (and so minds a resize).
  bool IsInteractive() const { return m_mode == TerminalMode::Interactive; }
  // The reports held (ForDevice), each line with the device's port.
  std::string TakeHeldReports();

  // Every later call returns at once without output.
  void MarkGone();
  // The last error shown, empty when none, and its exit status (-1 when
  // none); the status line's text.
  std::string LastError();
  int LastErrorStatus();
  // A detail of the last error shown (CErrorReport::TextOf), empty when none.
  std::string LastErrorDetail(const std::string& strKey);
  std::string StatusText();

private:
  void Out(const std::string& strText); // on standard output, m_lock held
  void Status(const std::string& strText);   // m_lock held
  void Progress(int nPos);                   // m_lock held
  void Resend(const CResend& resend);        // m_lock held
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
  std::function<CErrorReport(const CUpdateEvent&)> m_describe;
  std::string m_strLinePrefix; // "PORT: " (ForDevice)
  std::string m_strJsonPrefix; // "\"port\":...,\"system\":...,"
  bool m_bHoldReports = false;
  std::string m_strHeld;
  std::function<int()> m_width;
  bool m_bGone = false;
  bool m_bLineOpen = false; // an interactive line is drawn and not ended
  std::string m_strStatus;
  std::optional<CErrorReport> m_lastError;
  const int m_nProgressUpper = static_cast<int>(IMAGE_SIZE);
  int m_nProgressPos = 0; // the bar's
  int m_nNextPos = -1;    // the last position set, shown with the next text
  // The first progress position seen and when, for the rate.
  int m_nFirstPos = -1;
  std::chrono::steady_clock::time_point m_firstAt;
  std::chrono::steady_clock::time_point m_lastAt;
};

// A refused block going out again, as a line says it.
std::string ResendText(const CResend& resend);

// The fields that name one device of several (--all) first in each of its
// JSON objects: "\"port\":...,\"system\":...," (JsonName's).
std::string DeviceJsonFields(const std::string& strPort, const std::string& strSystem);

// The width of the terminal on the descriptor, 0 when it is none.
int TerminalWidth(int fd);
// True when the descriptor is a terminal (on Windows a console), where the
// owner can be asked.
bool IsTerminal(int fd);
// True when the descriptor is a terminal that takes the escapes a line
// redrawn in place is drawn with ("\r\033[K", "\033[NA"); otherwise the
// output is plain lines. On Windows: a console whose virtual terminal
// processing is on, or could be turned on here (put back as the program
// ends); a console too old for it, a file, a pipe or NUL is none.
bool DrawsInPlace(int fd);
