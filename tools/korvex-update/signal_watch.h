// The signals a run of korvex-update answers, caught without a race:
// SIGINT and SIGTERM end a run at any step; SIGHUP and SIGPIPE end it before
// the erase and are let pass after it (only the owner stops an update once
// the flash is erased); SIGWINCH redraws the terminal's line; SIGCONT, after
// a stop (Ctrl-Z and fg), has the time limit under way counted again, so
// that a stop longer than it ends in no false time-out. On POSIX
// systems every thread but one has them blocked (the mask is set before any
// other thread starts, and threads inherit it); that one waits for them,
// records them in the watch and wakes whoever waits for the run.
#pragma once

#include "tools/korvex-update/wake_call.h"

#include <functional>
#include <mutex>

// The program's first step, before anything opens a file: a standard
// descriptor (0, 1, 2) that is closed is opened on /dev/null, for reading
// only, so that no later descriptor (the signals' wake pipe, a port, the
// trace) takes its number and what is written there still fails as on a
// closed descriptor; and SIGXFSZ is ignored, so that a file-size limit makes
// a write fail (EFBIG), under the output's and the trace's own rules,
// instead of ending the process.
void PrepareProcess();

class CSignalWatch {
public:
  // The first watch made blocks the signals in the calling thread, which
  // must be the only one yet, and starts the thread that waits for them.
  // Signals received while no watch exists are dropped.
  CSignalWatch();
  ~CSignalWatch();
  CSignalWatch(const CSignalWatch&) = delete;
  CSignalWatch& operator=(const CSignalWatch&) = delete;

  // Called, on the signals' thread, after each signal has been recorded;
  // once SetWake returns, the wake it replaced is no longer called.
  void SetWake(std::function<void()> onSignal) { m_wake.Set(std::move(onSignal)); }
  // The first SIGINT or SIGTERM received, 0 while none has.
  int EndingSignal();
  // The first SIGHUP or SIGPIPE received, 0 while none has.
  int HangUpSignal();
  // True once after each SIGWINCH.
  bool TakeResized();
  // Called, on the signals' thread, at each SIGCONT, before the wake; once
  // SetContinueHandler returns, the one it replaced is no longer called.
  void SetContinueHandler(std::function<void()> onContinue);

  // Reads a line of standard input (the prompt's answer) into szLine, with
  // its newline; false at the end of the input, on a read error, or when a
  // signal that ends a run before the erase came first.
  bool ReadAnswer(char* szLine, size_t nSize);

  // Records nSignal as the signals' thread does (the platform's part).
  void Record(int nSignal);

private:
  CWakeCall m_wake; // called with m_lock not held
  std::mutex m_lock; // guards the members below
  std::function<void()> m_onContinue;
  int m_nEnding = 0;
  int m_nHangUp = 0;
  bool m_bResized = false;
};
