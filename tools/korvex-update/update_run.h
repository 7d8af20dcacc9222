// One run of korvex-update on the ports chosen: the identity, the question
// before erasing, the update, and the watching of each for an interruption,
// a port gone and a trace that cannot be written.
#pragma once

#include "app/updater_session.h"
#include "tools/korvex-update/conversation.h"
#include "tools/korvex-update/error_report.h"
#include "tools/korvex-update/port_choice.h"
#include "tools/korvex-update/terminal_window.h"

#include <functional>
#include <string>

// Catches SIGINT and SIGTERM, which end a run, and SIGWINCH, which redraws
// the terminal's line.
void WatchSignals();
// The SIGINT or SIGTERM that asked the program to end, 0 while none has.
int EndingSignal();
// True once after each change of the terminal's size.
bool TakeResized();

// Why the trace file at strPath cannot be written.
std::string TraceErrorText(const std::string& strPath, int nError);

class CUpdateRun {
public:
  // The window's errors are described with what the run knows.
  CUpdateRun(CUpdaterSession& session, CTerminalWindow& window, CConversation& conversation,
             const CChosenPorts& ports, const UpdateTiming& timing, std::string strTracePath);

  // Each gives the exit status, after the message of a failure.
  // Sends only the identity request and prints what the device reports, as
  // the update would take it.
  int Identify(bool bJson);
  // Runs one update on the chosen ports; with bAsk, once the device has been
  // identified it is shown and the owner asked before anything is erased. A
  // port that goes away ends it at once, in any step: the erase, which waits
  // without a limit, included.
  int Update(bool bAsk);

  // The text of the result line for nStatus; shows first what a run that
  // ended without the hub's error box (a signal, a no) leaves behind.
  std::string Result(int nStatus);

private:
  CFailureContext Context();
  CErrorReport TraceErrorReport() const;
  // fnEachPeriod, when given, runs on this thread between two looks.
  int WatchWhile(const std::function<void()>& fnWork,
                 const std::function<void()>& fnEachPeriod = nullptr);
  // Shows the identified device and reads the owner's answer; true on yes.
  bool AskBeforeErasing();
  int AwaitIdentity();
  int CheckModel(const IdentityReplyRecord& reply);

  CUpdaterSession& m_session;
  CTerminalWindow& m_window;
  CConversation& m_conversation;
  const CChosenPorts m_ports;
  const UpdateTiming m_timing;
  const std::string m_strTracePath;
};
