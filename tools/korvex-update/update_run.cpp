#include "tools/korvex-update/update_run.h"

#include "platform/event.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "res/texts.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/identity_report.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#if !defined(_WIN32)
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// The signal that asked the program to end, 0 while none has.
volatile std::sig_atomic_t g_nSignal = 0;
volatile std::sig_atomic_t g_bResized = 0;

void OnInterrupt(int nSignal) { g_nSignal = nSignal; }
#if !defined(_WIN32)
void OnResize(int) { g_bResized = 1; }
#endif

int InterruptStatus() { return EXIT_SIGNAL_BASE + g_nSignal; }

// How often the main thread looks for an interruption, a port gone or a
// resized terminal.
constexpr uint32_t WATCH_PERIOD_MS = 100;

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

// Waits until standard input has a line (or its end) to read; false when a
// signal has asked the program to end first. A signal may reach any of the
// program's threads, so no read is left to be interrupted by it.
bool WaitForInput() {
#if defined(_WIN32)
  return true;
#else
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  while (!g_nSignal) {
    if (poll(&input, 1, WATCH_PERIOD_MS) > 0)
      return true;
  }
  return false;
#endif
}

} // namespace

void WatchSignals() {
#if defined(_WIN32)
  // Ctrl+C and Ctrl+Break reach the C runtime as SIGINT.
  std::signal(SIGINT, OnInterrupt);
#else
  // Without SA_RESTART: a signal ends the prompt's read.
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction resize = {};
  resize.sa_handler = OnResize;
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, nullptr);
#endif
}

int EndingSignal() { return g_nSignal; }

bool TakeResized() {
  if (!g_bResized)
    return false;
  g_bResized = 0;
  return true;
}

std::string TraceErrorText(const std::string& strPath, int nError) {
  return "korvex-update: cannot write the trace file " + strPath + ": " + std::strerror(nError);
}

CUpdateRun::CUpdateRun(CUpdaterSession& session, CTerminalWindow& window,
                       CConversation& conversation, const CChosenPorts& ports,
                       const UpdateTiming& timing, std::string strTracePath)
    : m_session(session), m_window(window), m_conversation(conversation), m_ports(ports),
      m_timing(timing), m_strTracePath(std::move(strTracePath)) {
  m_window.SetDescriber([this](int nTextId, const std::string& strText) {
    return DescribeFailure(nTextId, strText, Context());
  });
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

CErrorReport CUpdateRun::TraceErrorReport() const {
  return CErrorReport(EXIT_USAGE, TraceErrorText(m_strTracePath, m_conversation.TraceError()));
}

// Waits for fnWork, run on a thread of its own, to end, while watching for
// an interruption and a port gone; either closes the session, as closing
// the window does, which ends the work. 128 + the signal, or EXIT_TIMEOUT
// after the port gone's report, when the work was ended so; else -1.
int CUpdateRun::WatchWhile(const std::function<void()>& fnWork,
                           const std::function<void()>& fnEachPeriod) {
  CEvent done;
  std::thread worker([&] {
    fnWork();
    done.Set();
  });
  int nStatus = -1;
  while (!done.Wait(WATCH_PERIOD_MS)) {
    if (fnEachPeriod)
      fnEachPeriod();
    if (g_bResized) {
      g_bResized = 0;
      m_window.Refresh();
    }
    const CConversationState state = m_conversation.State();
    const bool bGone = state.bInGone || state.bOutGone;
    const bool bTraceFailed = m_conversation.TraceError() != 0;
    if (g_nSignal || bGone || bTraceFailed) {
      if (bGone)
        m_window.ShowReport(DescribePortGone(state.bInGone, Context()));
      else if (bTraceFailed)
        m_window.ShowReport(TraceErrorReport());
      // As closing the window: the work ends without a word.
      m_session.Close();
      nStatus = bGone ? EXIT_TIMEOUT : bTraceFailed ? EXIT_USAGE : InterruptStatus();
      break;
    }
  }
  worker.join();
  // A trace that could not be written fails the run, however it ended.
  if (nStatus < 0 && m_conversation.TraceError() != 0) {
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
  if (IsAcceptedModel(reply.abyBytes[6]))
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
  PrintIdentity(reply, bJson);
  std::fflush(stdout);
  nStatus = CheckModel(reply);
  return nStatus < 0 ? EXIT_COMPLETED : nStatus;
}

bool CUpdateRun::AskBeforeErasing() {
  const IdentityReplyRecord reply = m_session.Hub().IdentityReply();
  std::printf("Found a Korvex (model code 0x%02X, software revision %s) on %s.\n",
              reply.abyBytes[6], Revision(reply).c_str(), PortLine(m_ports.out).c_str());
  // A file given is shown whole, so that the owner can compare its SHA-256
  // with the one its maker publishes before anything is erased.
  if (FirmwareFileInUse())
    std::printf("Firmware file: %s\nErase the Korvex's flash and write this file? [y/N] ",
                FirmwareImageSummary().c_str());
  else
    std::printf("Erase the Korvex's flash and write %s? [y/N] ", TEXT_FIRMWARE_VERSION);
  std::fflush(stdout);
  char szAnswer[64];
  const bool bRead = WaitForInput() && std::fgets(szAnswer, sizeof szAnswer, stdin) != nullptr;
  // End of input and an interruption end the prompt's line too.
  if (!bRead) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  return bRead && !g_nSignal &&
         (std::strcmp(szAnswer, "y\n") == 0 || std::strcmp(szAnswer, "Y\n") == 0 ||
          std::strcmp(szAnswer, "yes\n") == 0);
}

int CUpdateRun::Update(bool bAsk) {
  CVantorUpdatorDlg& dlg = m_session.Hub();
  // The worker waits at the erase gate while this thread, which the
  // terminal's signals reach, asks.
  CEvent atGate, answered;
  std::atomic<bool> bYes{false}, bAsked{false};
  if (bAsk) {
    dlg.SetEraseGate([&] {
      atGate.Set();
      answered.Wait(WAIT_INFINITE);
      return bYes.load();
    });
  }
  dlg.OnExecute();
  const int nEnded = WatchWhile([&] { dlg.WaitForWorker(WAIT_INFINITE); }, [&] {
    if (bAsked || !atGate.Wait(0))
      return;
    bAsked = true;
    bYes = AskBeforeErasing();
    answered.Set();
  });
  // A run that ends before the question releases the gate.
  answered.Set();
  if (nEnded >= 0)
    return nEnded;
  if (g_nSignal)
    return InterruptStatus();
  if (bAsked && !bYes)
    return EXIT_DECLINED;
  const int nErrorStatus = m_window.LastErrorStatus();
  if (nErrorStatus >= 0)
    return nErrorStatus;
  return m_window.StatusText() == TEXT_UPDATE_COMPLETED ? EXIT_COMPLETED : EXIT_FAILED;
}

std::string CUpdateRun::Result(int nStatus) {
  if (nStatus == EXIT_DECLINED || nStatus > EXIT_SIGNAL_BASE) {
    const CErrorReport report = EndReport(nStatus, m_conversation.State());
    m_window.ShowReport(report);
    return report.Text();
  }
  return nStatus == EXIT_COMPLETED ? m_window.StatusText() : m_window.LastError();
}
