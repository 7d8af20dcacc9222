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
CErrorReport EndReport(int nStatus, const CRunAccount& state) {
  if (nStatus == EXIT_DECLINED)
    return CErrorReport(nStatus, "korvex-update: the erase was not confirmed: nothing on the "
                                 "Korvex was changed");
  const char* pszSignal = nStatus == EXIT_SIGNAL_BASE + SIGINT ? "interrupted" : "ended by a signal";
  if (!state.EraseSent())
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
  return "korvex-update: cannot write the trace " +
         (strPath == "-" ? std::string("to standard output") : "file " + strPath) + ": " + strWhy;
}

CRunWakes::CRunWakes(CSignalWatch& signals, COutputWriter& output)
    : m_signals(signals), m_output(output) {
  m_signals.SetWake([this] { WakeAll(-1, 0); });
  m_signals.SetContinueHandler([this] {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const CWake& wake : m_wakes)
      if (wake.onContinue)
        wake.onContinue();
  });
  m_output.SetFailureHandler([this](int nStream, int nError) { WakeAll(nStream, nError); });
}

CRunWakes::~CRunWakes() {
  m_signals.SetWake(nullptr);
  m_signals.SetContinueHandler(nullptr);
  m_output.SetFailureHandler(nullptr);
}

void CRunWakes::Add(CEvent* pWake, std::function<void(int nStream, int nError)> onOutputFailure,
                    std::function<void()> onContinue) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_wakes.push_back({pWake, std::move(onOutputFailure), std::move(onContinue)});
}

void CRunWakes::Remove(CEvent* pWake) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_wakes.erase(std::remove_if(m_wakes.begin(), m_wakes.end(),
                               [pWake](const CWake& wake) { return wake.pEvent == pWake; }),
                m_wakes.end());
}

void CRunWakes::WakeAll(int nStream, int nError) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const CWake& wake : m_wakes) {
    if (nStream >= 0 && wake.onOutputFailure)
      wake.onOutputFailure(nStream, nError);
    wake.pEvent->Set();
  }
}

CUpdateRun::CUpdateRun(CDeviceRun& run, CTerminalView& view, CTrace& trace,
                       std::string strTracePath, CRunWakes& wakes)
    : m_run(run), m_view(view), m_trace(trace), m_strTracePath(std::move(strTracePath)),
      m_wakes(wakes), m_signals(wakes.Signals()), m_output(wakes.Output()) {
  m_view.SetDescriber(
      [this](const CUpdateEvent& failed) { return DescribeFailure(failed, m_run.Context()); });
  m_wakes.Add(
      &m_wake,
      [this](int nStream, int nError) {
        // Standard output that carries the trace fails as the trace.
        if (nStream == 1 && m_strTracePath == "-")
          m_trace.OnTraceWriteFailed(nError);
      },
      // The time a stop (Ctrl-Z) lasted is no time the device had to answer.
      [this] { m_run.Update().RestartTimeLimit(); });
  m_run.SetWake([this] { m_wake.Set(); });
  m_trace.SetWake([this] { m_wake.Set(); });
  m_trace.SetTraceStallLimit(m_run.Context().nReplyTimeLimitMs);
  // Once the flash is erased, a background job's output to the terminal
  // stops the update no more: it is dropped, as after a hang-up. For the
  // whole process: a stop would hold up this update with --all's others,
  // whose output is dropped alike (counted, as a lost output's status).
  m_trace.SetEraseHandler([this] { m_output.NeverStopTheProcess(); });
}

CUpdateRun::~CUpdateRun() {
  m_wakes.Remove(&m_wake);
  m_run.SetWake(nullptr);
  m_trace.SetWake(nullptr);
  m_trace.SetEraseHandler(nullptr);
}

int CUpdateRun::EndingSignal() {
  if (const int nSignal = m_signals.EndingSignal())
    return nSignal;
  int nSignal = m_signals.HangUpSignal();
#if defined(SIGPIPE)
  // Standard output that carries the trace fails as the trace, not as a
  // closed pipe.
  const bool bOutFailed = m_output.State(1).nError != 0 && m_strTracePath != "-";
  if (nSignal == 0 && (bOutFailed || m_output.State(2).nError != 0))
    nSignal = SIGPIPE;
#endif
  // Only the owner stops an update once the flash is erased; before, the
  // erase is kept from going out as the run ends.
  return nSignal != 0 && m_trace.BlockErase() ? nSignal : 0;
}

CErrorReport CUpdateRun::TraceErrorReport() {
  return CErrorReport(EXIT_USAGE, TraceErrorText(m_strTracePath, m_trace.TraceError()));
}

int CUpdateRun::Fail(const CUpdateEvent& failed) {
  const CErrorReport report = DescribeFailure(failed, m_run.Context());
  m_view.ShowReport(report);
  return report.Code();
}

// Waits for fnWork, run on a thread of its own, to end, while watching for
// a signal that ends the run, a port gone and a trace that failed; each
// stops the run and ends the view's output, which ends the work. The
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
    // Only a line drawn in place minds a resize: the others leave it to
    // whoever draws (--all's table).
    if (m_view.IsInteractive() && m_signals.TakeResized())
      m_view.Refresh();
    const CRunAccount account = m_run.Account();
    const bool bGone = account.bInGone || account.bOutGone;
    const bool bTraceFailed = !m_trace.TraceError().empty();
    const int nSignal = EndingSignal();
    if (nSignal || bGone || bTraceFailed) {
      if (bGone)
        m_view.ShowReport(DescribePortGone(account.bInGone, m_run.Context()));
      else if (bTraceFailed)
        m_view.ShowReport(TraceErrorReport());
      // As closing the window: the work ends without a word, a send that
      // waits for the trace included.
      m_trace.StopWaiting();
      m_view.MarkGone();
      m_run.Stop();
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
  if (nStatus < 0 && !m_trace.TraceError().empty()) {
    m_view.ShowReport(TraceErrorReport());
    nStatus = EXIT_USAGE;
  }
  return nStatus;
}

int CUpdateRun::AwaitIdentity() {
  if (!m_run.Open()) {
    m_view.ShowReport(m_run.OpenFailureReport(true));
    return EXIT_PORT;
  }
  CKorvexUpdate::IdentifyResult result = CKorvexUpdate::IdentifyResult::Closing;
  const int nEnded = WatchWhile([&] { result = m_run.Identify(); });
  if (nEnded >= 0)
    return nEnded;
  CUpdateEvent failed;
  failed.kind = UpdateEventKind::Failed;
  failed.step = SequenceStep::Identifying;
  switch (result) {
  case CKorvexUpdate::IdentifyResult::CantOpenOut:
    m_view.ShowReport(m_run.OpenFailureReport(false));
    return EXIT_PORT;
  case CKorvexUpdate::IdentifyResult::Closing:
  case CKorvexUpdate::IdentifyResult::TimedOut:
    failed.cause = UpdateCause::NoReply;
    failed.nTextId = IDS_TIMEOUT1;
    return Fail(failed);
  case CKorvexUpdate::IdentifyResult::Refused:
    failed.cause = UpdateCause::Refused;
    failed.nTextId = IDS_ILLEGAL_DEVICE;
    failed.nStatus = m_run.Account().nLastStatus;
    return Fail(failed);
  case CKorvexUpdate::IdentifyResult::Identified:
    break;
  }
  return -1;
}

// The model check of the identity reply; -1 when accepted, else the exit
// status (after its report).
int CUpdateRun::CheckModel(const IdentityReplyRecord& reply) {
  if (IsAcceptedModel(reply.abyBytes[IDENTITY_MODEL_BYTE]))
    return -1;
  CUpdateEvent failed;
  failed.kind = UpdateEventKind::Failed;
  failed.cause = UpdateCause::IllegalModel;
  failed.nTextId = IDS_ILLEGAL_DEVICE;
  failed.byModel = reply.abyBytes[IDENTITY_MODEL_BYTE];
  return Fail(failed);
}

int CUpdateRun::Identify(bool bJson) {
  int nStatus = AwaitIdentity();
  if (nStatus >= 0)
    return nStatus;
  // What the device said, then the model check's verdict.
  const IdentityReplyRecord reply = m_run.Identity();
  m_view.Print(IdentityText(reply, bJson));
  nStatus = CheckModel(reply);
  return nStatus < 0 ? EXIT_COMPLETED : nStatus;
}

bool CUpdateRun::AskBeforeErasing() {
  const IdentityReplyRecord reply = m_run.Identity();
  char szFound[64];
  std::snprintf(szFound, sizeof szFound, "Found a Korvex (model code 0x%02X, software revision %s)",
                reply.abyBytes[IDENTITY_MODEL_BYTE], Revision(reply).c_str());
  // A file given is shown whole, so that the owner can compare its SHA-256
  // with the one its maker publishes before anything is erased.
  m_view.Print(std::string(szFound) + " on " + PortLine(m_run.Out()) + ".\n" +
                 (ProgramFirmware()->IsFile()
                      ? "Firmware file: " + ProgramFirmware()->Summary() +
                            "\nErase the Korvex's flash and write this file? [y/N] "
                      : std::string("Erase the Korvex's flash and write ") +
                            TEXT_FIRMWARE_VERSION + "? [y/N] "));
  char szAnswer[64];
  const bool bRead = m_signals.ReadAnswer(szAnswer, sizeof szAnswer);
  // End of input and an interruption end the prompt's line too.
  if (!bRead)
    m_view.Print("\n");
  return bRead && !EndingSignal() &&
         (std::strcmp(szAnswer, "y\n") == 0 || std::strcmp(szAnswer, "Y\n") == 0 ||
          std::strcmp(szAnswer, "yes\n") == 0);
}

int CUpdateRun::Update(bool bAsk) {
  // Placeholder bytes are not firmware: never send them to a real device.
  if (!m_run.MayUpdate()) {
    m_view.ShowReport(DescribePlaceholderRefusal(m_run.Context()));
    return EXIT_PLACEHOLDER;
  }
  if (!m_run.Open()) {
    m_view.ShowReport(m_run.OpenFailureReport(true));
    return EXIT_PORT;
  }
  // The worker waits at the erase gate while this thread, which watches
  // the signals, asks.
  CEvent answered;
  std::atomic<bool> bAtGate{false}, bYes{false}, bAsked{false};
  std::function<bool()> fnMayErase;
  if (bAsk) {
    fnMayErase = [&] {
      bAtGate = true;
      m_wake.Set();
      answered.Wait(WAIT_INFINITE);
      return bYes.load();
    };
  }
  CUpdateEvent last;
  const int nEnded = WatchWhile([&] { last = m_run.Run(fnMayErase); }, [&] {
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
  switch (last.kind) {
  case UpdateEventKind::Completed:
    return EXIT_COMPLETED;
  case UpdateEventKind::Failed:
    return ExitStatusForError(last.nTextId);
  default:
    return last.cause == UpdateCause::Declined ? EXIT_DECLINED : EXIT_FAILED;
  }
}

std::string CUpdateRun::Result(int nStatus) {
  if (nStatus == EXIT_DECLINED || (m_nEndedBy != 0 && nStatus == EXIT_SIGNAL_BASE + m_nEndedBy)) {
    const CErrorReport report = EndReport(nStatus, m_run.Account());
    m_view.ShowReport(report);
    return report.Text();
  }
  return nStatus == EXIT_COMPLETED ? m_view.StatusText() : m_view.LastError();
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

int FinishRun(int nStatus, const std::string& strText, CTerminalView& view, CTrace& trace,
              const CRunAccount& account, COutputWriter& output, CSignalWatch& signals,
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
  uint64_t nLostLines = 0;
  const bool bTraceWhole = trace.EndTrace(DRAIN_STALL_MS, LimitMs(), nLostLines);
  // What the run printed is written, or known lost, before the status says
  // whether all of it reached its reader (--identify prints at the end).
  output.Flush(DRAIN_STALL_MS, LimitMs());
  if (nStatus == EXIT_COMPLETED && !OutputWhole(output))
    nStatus = EXIT_OUTPUT_LOST;
  else if (nStatus == EXIT_COMPLETED && !bTraceWhole)
    nStatus = EXIT_TRACE_INCOMPLETE;
  // Where the result's own line cannot go, or the trace does not hold it
  // all, standard error still tells it: the device is updated.
  // A listing or an identification has no result text: no update went on.
  if (nStatus == EXIT_OUTPUT_LOST)
    output.Write(2, strText.empty() ? std::string("korvex-update: the output was cut off\n")
                                    : "korvex-update: the output was cut off; the update went on "
                                      "to its end: " + strText + "\n");
  if (nStatus == EXIT_TRACE_INCOMPLETE)
    output.Write(2, "korvex-update: the trace " +
                        (trace.TracePath() == "-" ? std::string("on standard output")
                                                  : trace.TracePath()) +
                        " is incomplete: " + std::to_string(nLostLines) +
                        " lines after the erase were not written; the update went on to its "
                        "end: " + strText + "\n");
  view.ShowResult(nStatus, strText, account,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                        .count());
  if (!output.Flush(DRAIN_STALL_MS, LimitMs()) && nStatus == EXIT_COMPLETED)
    nStatus = EXIT_OUTPUT_LOST;
  return nStatus;
}

