// One run of korvex-update on the ports chosen: the identity, the question
// before erasing, the update, and the watching of each for an interruption,
// a port gone and a trace that cannot be written.
#pragma once

#include "platform/event.h"
#include "tools/korvex-update/device_run.h"
#include "tools/korvex-update/error_report.h"
#include "tools/korvex-update/output_writer.h"
#include "tools/korvex-update/signal_watch.h"
#include "tools/korvex-update/terminal_view.h"
#include "tools/korvex-update/trace.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The process's signals (signal_watch.h), watched from the first call on:
// call it before any other thread starts.
CSignalWatch& ProcessSignals();
// The SIGINT or SIGTERM that asked the program to end, 0 while none has.
int EndingSignal();
// True once after each change of the terminal's size.
bool TakeResized();
// True while nothing written to standard output or error has been lost.
bool OutputWhole(COutputWriter& output);

// The run's end: the trace ended and written, the result shown, the output
// written; the exit status. An update that completed but whose output or
// trace could not all be written says so with a status of its own.
int FinishRun(int nStatus, const std::string& strText, CTerminalView& view, CTrace& trace,
              const CRunAccount& account, COutputWriter& output, CSignalWatch& signals,
              std::chrono::steady_clock::time_point start);

// Why the trace file at strPath cannot be written.
std::string TraceErrorText(const std::string& strPath, const std::string& strWhy);

// What wakes every run of the process that watches the signals and the
// output: the signals' one wake and the output's one failure handler, for
// as many runs at once as --all has devices.
class CRunWakes {
public:
  CRunWakes(CSignalWatch& signals, COutputWriter& output);
  ~CRunWakes();
  CRunWakes(const CRunWakes&) = delete;
  CRunWakes& operator=(const CRunWakes&) = delete;

  // The event is set at each signal and output failure until removed;
  // onOutputFailure, when given, is called first at an output failure (on
  // the writer's thread, under its lock: it calls nothing of the writer),
  // onContinue at each SIGCONT (on the signals' thread).
  void Add(CEvent* pWake, std::function<void(int nStream, int nError)> onOutputFailure = nullptr,
           std::function<void()> onContinue = nullptr);
  void Remove(CEvent* pWake);
  CSignalWatch& Signals() { return m_signals; }
  COutputWriter& Output() { return m_output; }

private:
  struct CWake {
    CEvent* pEvent;
    std::function<void(int nStream, int nError)> onOutputFailure;
    std::function<void()> onContinue;
  };
  // nStream -1: a signal.
  void WakeAll(int nStream, int nError);

  CSignalWatch& m_signals;
  COutputWriter& m_output;
  std::mutex m_lock; // the innermost: taken under the signals' and the writer's
  std::vector<CWake> m_wakes;
};

class CUpdateRun {
public:
  // The view's failures are described with what the run knows. The run is
  // woken by what it watches: the signals and the output's writer
  // (standard output or error failed) through wakes, the device's run (a
  // port gone) and the trace (it failed). The view and the trace observe
  // the device's run.
  CUpdateRun(CDeviceRun& run, CTerminalView& view, CTrace& trace, std::string strTracePath,
             CRunWakes& wakes);
  ~CUpdateRun();

  // Each gives the exit status, after the message of a failure.
  // Sends only the identity request and prints what the device reports, as
  // the update would take it.
  int Identify(bool bJson);
  // Opens the input, sends the identity request and waits for an identity
  // reply within the time limit; -1 when one came (it is in the device's
  // run), else the exit status, after its report.
  int AwaitIdentity();
  // Runs one update on the chosen ports; with bAsk, once the device has been
  // identified it is shown and the owner asked before anything is erased. A
  // port that goes away ends it at once, in any step: the erase, which waits
  // without a limit, included.
  int Update(bool bAsk);

  // The text of the result line for nStatus; shows first what a run that
  // ended without the hub's error box (a signal, a no) leaves behind.
  std::string Result(int nStatus);

private:
  CErrorReport TraceErrorReport();
  // Shows the report of failed, a failure of the run's own; its status.
  int Fail(const CUpdateEvent& failed);
  // fnEachWake, when given, runs on this thread each time it wakes.
  int WatchWhile(const std::function<void()>& fnWork,
                 const std::function<void()>& fnEachWake = nullptr);
  // Shows the identified device and reads the owner's answer; true on yes.
  bool AskBeforeErasing();
  // The signal that ends the run now, 0 while none does: SIGINT or SIGTERM
  // at any step; before the erase also SIGHUP, SIGPIPE, and an output that
  // failed (as a closed pipe's SIGPIPE would have ended it).
  int EndingSignal();
  int CheckModel(const IdentityReplyRecord& reply);

  CDeviceRun& m_run;
  CTerminalView& m_view;
  CTrace& m_trace;
  const std::string m_strTracePath;
  CRunWakes& m_wakes;
  CSignalWatch& m_signals;
  COutputWriter& m_output;
  CEvent m_wake;
  // The signal that ended the run, 0 while none has.
  int m_nEndedBy = 0;
};
