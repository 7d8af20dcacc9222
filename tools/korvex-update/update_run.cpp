#include "tools/korvex-update/update_run.h"

#include "app/firmware_choice.h"
#include "platform/event.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "res/texts.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/identity_report.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// What an update that ended without the hub's error box leaves behind.
CErrorReport EndReport(int nStatus, const CConversationState& state) {
  if (nStatus == EXIT_DECLINED)
    return CErrorReport(nStatus, "korvex-update: the erase was not confirmed: nothing on the "
                                 "Korvex was changed");
  const char* pszSignal = nStatus == EXIT_SIGNAL_BASE + SIGINT ? "interrupted" : "ended by a signal";
  if (!state.bEraseSent)
    return CErrorReport(nStatus, std::string("korvex-update: ") + pszSignal +
                                     " before the erase: " + DeviceState(state));
  CErrorReport report(nStatus, std::string("korvex-update: ") + pszSignal +
                                   " after the erase was sent: " + DeviceState(state));
  report.Add("blocks", std::to_string(state.nBlocksAcknowledged),
             "blocks written: " + std::to_string(state.nBlocksAcknowledged) + " of " +
                 std::to_string(BLOCK_COUNT));
  report.AddText("next", state.nBlocksAcknowledged == BLOCK_COUNT ? NextAfter(state)
                                                                   : "run the update again");
  return report;
}


} // namespace

CSignalWatch& ProcessSignals() {
  // Never destroyed: the signals' thread records into it to the end.
  static CSignalWatch* const s_pSignals = new CSignalWatch;
  return *s_pSignals;
}

int EndingSignal() { return ProcessSignals().EndingSignal(); }

bool TakeResized() { return ProcessSignals().TakeResized(); }

std::string TraceErrorText(const std::string& strPath, const std::string& strWhy) {
  return "korvex-update: cannot write the trace file " + strPath + ": " + strWhy;
}

CUpdateRun::CUpdateRun(CUpdaterSession& session, CTerminalWindow& window,
                       CConversation& conversation, const CChosenPorts& ports,
                       const UpdateTiming& timing, std::string strTracePath,
                       CSignalWatch& signals, COutputWriter& output)
    : m_session(session), m_window(window), m_conversation(conversation), m_ports(ports),
      m_timing(timing), m_strTracePath(std::move(strTracePath)), m_signals(signals),
      m_output(output) {
  m_window.SetDescriber([this](int nTextId, const std::string& strText) {
    return DescribeFailure(nTextId, strText, Context());
  });
  m_signals.SetWake([this] { m_wake.Set(); });
  m_conversation.SetWake([this] { m_wake.Set(); });
  m_output.SetFailureHandler([this](int, int) { m_wake.Set(); });
  m_conversation.SetTraceStallLimit(m_timing.nReplyTimeoutMs);
}

CUpdateRun::~CUpdateRun() {
  m_signals.SetWake(nullptr);
  m_conversation.SetWake(nullptr);
  m_output.SetFailureHandler(nullptr);
}

int CUpdateRun::EndingSignal() {
  if (const int nSignal = m_signals.EndingSignal())
    return nSignal;
  int nSignal = m_signals.HangUpSignal();
#if defined(SIGPIPE)
  if (nSignal == 0 && (m_output.State(1).nError != 0 || m_output.State(2).nError != 0))
    nSignal = SIGPIPE;
#endif
  // Only the owner stops an update once the flash is erased; before, the
  // erase is kept from going out as the run ends.
  return nSignal != 0 && m_conversation.BlockErase() ? nSignal : 0;
}

CFailureContext CUpdateRun::Context() {
  CMidiDriver& driver = m_session.Devices().Driver();
  CFailureContext context;
  context.in = m_ports.in;
  context.out = m_ports.out;
  context.in.strOpenFailure =
      m_ports.in.nId >= 0 ? driver.OpenFailure(m_ports.in.nId, true) : std::string();
  context.out.strOpenFailure =
      m_ports.out.nId >= 0 ? driver.OpenFailure(m_ports.out.nId, false) : std::string();
  context.conversation = m_conversation.State();
  const IdentityReplyRecord reply = m_session.Hub().IdentityReply();
  context.identity.assign(reply.abyBytes, reply.abyBytes + reply.nLength);
  context.nReplyTimeLimitMs = m_timing.nReplyTimeoutMs;
  context.nEraseTimeLimitMs = m_timing.nEraseTimeoutMs;
  context.strFailedSend = m_conversation.FailedSendText();
  return context;
}

CErrorReport CUpdateRun::TraceErrorReport() {
  return CErrorReport(EXIT_USAGE, TraceErrorText(m_strTracePath, m_conversation.TraceError()));
}

// Waits for fnWork, run on a thread of its own, to end, while watching for
// a signal that ends the run, a port gone and a trace that failed; each
// closes the session, as closing the window does, which ends the work. The
// watching thread sleeps until one of them, or the work's end, wakes it.
// 128 + the signal, EXIT_TIMEOUT after the port gone's report or
// EXIT_USAGE after the trace's, when the work was ended so; else -1.
int CUpdateRun::WatchWhile(const std::function<void()>& fnWork,
                           const std::function<void()>& fnEachWake) {
  std::atomic<bool> bDone{false};
  std::thread worker([&] {
    fnWork();
    bDone = true;
    m_wake.Set();
  });
  int nStatus = -1;
  for (;;) {
    if (fnEachWake)
      fnEachWake();
    if (m_signals.TakeResized())
      m_window.Refresh();
    const CConversationState state = m_conversation.State();
    const bool bGone = state.bInGone || state.bOutGone;
    const bool bTraceFailed = !m_conversation.TraceError().empty();
    const int nSignal = EndingSignal();
    if (nSignal || bGone || bTraceFailed) {
      if (bGone)
        m_window.ShowReport(DescribePortGone(state.bInGone, Context()));
      else if (bTraceFailed)
        m_window.ShowReport(TraceErrorReport());
      // As closing the window: the work ends without a word, a send that
      // waits for the trace included.
      m_conversation.StopWaiting();
      m_session.Close();
      m_nEndedBy = bGone || bTraceFailed ? 0 : nSignal;
      nStatus = bGone ? EXIT_TIMEOUT : bTraceFailed ? EXIT_USAGE : EXIT_SIGNAL_BASE + nSignal;
      break;
    }
    if (bDone)
      break;
    m_wake.Wait(WAIT_INFINITE);
  }
  worker.join();
  // A trace that could not be written fails the run, however it ended.
  if (nStatus < 0 && !m_conversation.TraceError().empty()) {
    m_window.ShowReport(TraceErrorReport());
    nStatus = EXIT_USAGE;
  }
  return nStatus;
}

// Sends the identity request and waits for an identity reply within the
// time limit; -1 when one came, else the exit status (after its message).
int CUpdateRun::AwaitIdentity() {
  CVantorUpdatorDlg& dlg = m_session.Hub();
  if (!dlg.OpenInput()) {
    ShowErrorText(m_window, IDS_CANT_OPEN_MIDI_IN);
    return EXIT_PORT;
  }
  dlg.m_pDoneEvent->Reset();
  CVantorUpdatorDlg::IdentifyResult result = CVantorUpdatorDlg::IdentifyResult::Closing;
  const int nEnded =
      WatchWhile([&] { result = dlg.IdentifyDevice(m_timing.nReplyTimeoutMs); });
  if (nEnded >= 0)
    return nEnded;
  switch (result) {
  case CVantorUpdatorDlg::IdentifyResult::CantOpenOut:
    ShowErrorText(m_window, IDS_CANT_OPEN_MIDI_OUT);
    return EXIT_PORT;
  case CVantorUpdatorDlg::IdentifyResult::Closing:
  case CVantorUpdatorDlg::IdentifyResult::TimedOut:
    ShowErrorText(m_window, IDS_TIMEOUT1);
    return EXIT_TIMEOUT;
  case CVantorUpdatorDlg::IdentifyResult::Refused:
    ShowErrorText(m_window, IDS_ILLEGAL_DEVICE);
    return EXIT_ILLEGAL_DEVICE;
  case CVantorUpdatorDlg::IdentifyResult::Identified:
    break;
  }
  return -1;
}

// The model check of the identity reply; -1 when accepted, else the exit
// status (after its error box).
int CUpdateRun::CheckModel(const IdentityReplyRecord& reply) {
  if (IsAcceptedModel(reply.abyBytes[IDENTITY_MODEL_BYTE]))
    return -1;
  ShowErrorText(m_window, IDS_ILLEGAL_DEVICE);
  return EXIT_ILLEGAL_DEVICE;
}

int CUpdateRun::Identify(bool bJson) {
  int nStatus = AwaitIdentity();
  if (nStatus >= 0)
    return nStatus;
  // What the device said, then the model check's verdict.
  const IdentityReplyRecord reply = m_session.Hub().IdentityReply();
  m_window.Print(IdentityText(reply, bJson));
  nStatus = CheckModel(reply);
  return nStatus < 0 ? EXIT_COMPLETED : nStatus;
}

bool CUpdateRun::AskBeforeErasing() {
  const IdentityReplyRecord reply = m_session.Hub().IdentityReply();
  char szFound[64];
  std::snprintf(szFound, sizeof szFound, "Found a Korvex (model code 0x%02X, software revision %s)",
                reply.abyBytes[IDENTITY_MODEL_BYTE], Revision(reply).c_str());
  // A file given is shown whole, so that the owner can compare its SHA-256
  // with the one its maker publishes before anything is erased.
  m_window.Print(std::string(szFound) + " on " + PortLine(m_ports.out) + ".\n" +
                 (ProgramFirmware()->IsFile()
                      ? "Firmware file: " + ProgramFirmware()->Summary() +
                            "\nErase the Korvex's flash and write this file? [y/N] "
                      : std::string("Erase the Korvex's flash and write ") +
                            TEXT_FIRMWARE_VERSION + "? [y/N] "));
  char szAnswer[64];
  const bool bRead = m_signals.ReadAnswer(szAnswer, sizeof szAnswer);
  // End of input and an interruption end the prompt's line too.
  if (!bRead)
    m_window.Print("\n");
  return bRead && !EndingSignal() &&
         (std::strcmp(szAnswer, "y\n") == 0 || std::strcmp(szAnswer, "Y\n") == 0 ||
          std::strcmp(szAnswer, "yes\n") == 0);
}

int CUpdateRun::Update(bool bAsk) {
  CVantorUpdatorDlg& dlg = m_session.Hub();
  // The worker waits at the erase gate while this thread, which watches
  // the signals, asks.
  CEvent answered;
  std::atomic<bool> bAtGate{false}, bYes{false}, bAsked{false};
  if (bAsk) {
    dlg.SetEraseGate([&] {
      bAtGate = true;
      m_wake.Set();
      answered.Wait(WAIT_INFINITE);
      return bYes.load();
    });
  }
  dlg.OnExecute();
  const int nEnded = WatchWhile([&] { dlg.WaitForWorker(WAIT_INFINITE); }, [&] {
    if (bAsked || !bAtGate)
      return;
    bAsked = true;
    bYes = AskBeforeErasing();
    answered.Set();
  });
  // A run that ends before the question releases the gate.
  answered.Set();
  if (nEnded >= 0)
    return nEnded;
  if (const int nSignal = EndingSignal()) {
    m_nEndedBy = nSignal;
    return EXIT_SIGNAL_BASE + nSignal;
  }
  if (bAsked && !bYes)
    return EXIT_DECLINED;
  const int nErrorStatus = m_window.LastErrorStatus();
  if (nErrorStatus >= 0)
    return nErrorStatus;
  return m_window.StatusText() == TEXT_UPDATE_COMPLETED ? EXIT_COMPLETED : EXIT_FAILED;
}

std::string CUpdateRun::Result(int nStatus) {
  if (nStatus == EXIT_DECLINED || (m_nEndedBy != 0 && nStatus == EXIT_SIGNAL_BASE + m_nEndedBy)) {
    const CErrorReport report = EndReport(nStatus, m_conversation.State());
    m_window.ShowReport(report);
    return report.Text();
  }
  return nStatus == EXIT_COMPLETED ? m_window.StatusText() : m_window.LastError();
}

namespace {

// How long the way out waits for the output and the trace to take what is
// left: until nothing moved for this long, and after a signal that ends the
// run at most the second figure for both together, so that Ctrl-C ends it
// within a second.
constexpr uint32_t DRAIN_STALL_MS = 1000;
constexpr uint32_t DRAIN_LIMIT_AFTER_SIGNAL_MS = 400;

} // namespace

bool OutputWhole(COutputWriter& output) {
  for (int fd : {1, 2}) {
    const COutputStreamState state = output.State(fd);
    if (state.nError != 0 || state.nDropped != 0)
      return false;
  }
  return true;
}

int FinishRun(int nStatus, const std::string& strText, CTerminalWindow& window,
              CConversation& conversation, COutputWriter& output, CSignalWatch& signals,
              std::chrono::steady_clock::time_point start) {
  const bool bSignalled = signals.EndingSignal() != 0;
  const auto drainEnd = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(DRAIN_LIMIT_AFTER_SIGNAL_MS);
  const auto LimitMs = [&]() -> uint32_t {
    if (!bSignalled)
      return WAIT_INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        drainEnd - std::chrono::steady_clock::now());
    return uint32_t(std::max<long long>(left.count(), 0));
  };
  const bool bTraceWhole = conversation.EndTrace(DRAIN_STALL_MS, LimitMs());
  if (nStatus == EXIT_COMPLETED && !OutputWhole(output))
    nStatus = EXIT_OUTPUT_LOST;
  else if (nStatus == EXIT_COMPLETED && !bTraceWhole)
    nStatus = EXIT_TRACE_INCOMPLETE;
  // Where the result's own line cannot go, standard error still tells it.
  if (nStatus == EXIT_OUTPUT_LOST && output.State(2).nError == 0)
    output.Write(2, "korvex-update: the output was cut off; the update went on to its end: " +
                        strText + "\n");
  window.ShowResult(nStatus, strText, conversation.State(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                        .count());
  if (!output.Flush(DRAIN_STALL_MS, LimitMs()) && nStatus == EXIT_COMPLETED)
    nStatus = EXIT_OUTPUT_LOST;
  return nStatus;
}

