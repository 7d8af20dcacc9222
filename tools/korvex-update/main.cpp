// korvex-update: the updater for a terminal or a script. It runs the same hub
// and update sequence as the dialog, with the terminal as its window.
#include "app/updater_session.h"
#include "platform/event.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "res/texts.h"
#include "tools/korvex-update/conversation.h"
#include "tools/korvex-update/error_report.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/message_tap.h"
#include "tools/korvex-update/terminal_window.h"
#include "tools/korvex-update/update_options.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The signal that asked the program to end, 0 while none has.
volatile std::sig_atomic_t g_nSignal = 0;
volatile std::sig_atomic_t g_bResized = 0;

void OnInterrupt(int nSignal) { g_nSignal = nSignal; }
#if !defined(_WIN32)
void OnResize(int) { g_bResized = 1; }
#endif

TerminalMode ModeFor(const CUpdateOptions& options) {
  if (options.bJson)
    return TerminalMode::Json;
  if (options.bQuiet)
    return TerminalMode::Quiet;
  // A trace on standard output would break into a line redrawn in place.
  return isatty(STDOUT_FILENO) && options.strTrace != "-" ? TerminalMode::Interactive
                                                           : TerminalMode::Plain;
}

bool IsPath(const std::string& strPort) { return strPort.find('/') != std::string::npos; }

bool IsNumber(const std::string& strText) {
  return !strText.empty() && strText.find_first_not_of("0123456789") == std::string::npos;
}

// Finds a port given as a device id, an exact name or a system name (a
// path, "hw:1,0,0") in a list; -1 when none.
int FindPort(CMidiDriver& driver, bool bInput, const CComboBox& list, const std::string& strPort) {
  if (IsNumber(strPort)) {
    const long nId = std::strtol(strPort.c_str(), nullptr, 10);
    return nId < list.GetCount() ? static_cast<int>(nId) : -1;
  }
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetLBText(i) == strPort)
      return i;
  for (int i = 0; i < list.GetCount(); ++i)
    if (driver.SystemName(i, bInput) == strPort)
      return i;
  return -1;
}

// A device id from the command line names the device that --list shows
// under it; ports given by path join the list before the machine's own,
// so the id is turned into the device's system name before they do.
std::string StableName(CMidiDriver& driver, bool bInput, const std::string& strPort) {
  if (!IsNumber(strPort))
    return strPort;
  const int nId = static_cast<int>(std::strtol(strPort.c_str(), nullptr, 10));
  const std::string strSystem = driver.SystemName(nId, bInput);
  return strSystem.empty() ? strPort : strSystem;
}

// The port at nId of a list, as a report names it.
CPortInfo PortAt(CDeviceList& devices, bool bInput, const CComboBox& list, int nId) {
  CPortInfo port;
  port.nId = nId;
  if (nId < 0)
    return port;
  port.strName = list.GetLBText(nId);
  port.strSystemName = devices.Driver().SystemName(nId, bInput);
  port.bSimulated = nId == devices.SimulatedDeviceId();
  return port;
}

void ListPorts(const char* pszTitle, CDeviceList& devices, bool bInput, const CComboBox& list,
               bool bMarkSelected) {
  std::printf("%s\n", pszTitle);
  for (int i = 0; i < list.GetCount(); ++i)
    std::printf("  %c %s\n", bMarkSelected && i == list.GetCurSel() ? '*' : ' ',
                PortLine(PortAt(devices, bInput, list, i)).c_str());
}

std::string ListJson(CDeviceList& devices, bool bInput, const CComboBox& list,
                     bool bMarkSelected) {
  std::string strJson = "[";
  for (int i = 0; i < list.GetCount(); ++i) {
    std::string strPort = PortJson(PortAt(devices, bInput, list, i));
    if (bMarkSelected && i == list.GetCurSel())
      strPort.insert(strPort.size() - 1, ",\"selected\":true");
    strJson += (i > 0 ? "," : "") + strPort;
  }
  return strJson + "]";
}

constexpr const char TEXT_NO_PORTS[] =
    "no MIDI ports found\n"
    "  A port can be given by path with --port PATH (a serial line, a raw MIDI device,\n"
    "  the pty korvex-sim prints). For the Korvex itself: connect it and switch it on;\n"
    "  its raw MIDI devices belong to the 'audio' group, so your user must be in it\n"
    "  (sudo adduser $USER audio, then log in again).\n";

int List(CVantorUpdatorDlg& dlg, CDeviceList& devices, bool bJson, bool bMarkSelected) {
  if (bJson) {
    std::printf("{\"event\":\"ports\",\"in\":%s,\"out\":%s}\n",
                ListJson(devices, true, dlg.m_cmbMidiIn, bMarkSelected).c_str(),
                ListJson(devices, false, dlg.m_cmbMidiOut, bMarkSelected).c_str());
    return EXIT_COMPLETED;
  }
  if (dlg.m_cmbMidiIn.GetCount() == 0 && dlg.m_cmbMidiOut.GetCount() == 0) {
    std::fputs(TEXT_NO_PORTS, stdout);
    return EXIT_COMPLETED;
  }
  ListPorts("MIDI IN", devices, true, dlg.m_cmbMidiIn, bMarkSelected);
  ListPorts("MIDI OUT", devices, false, dlg.m_cmbMidiOut, bMarkSelected);
  if (!bMarkSelected)
    std::printf("(all %d instance numbers are taken: no port is preselected)\n", MAX_INSTANCES);
  return EXIT_COMPLETED;
}

int InterruptStatus() { return EXIT_SIGNAL_BASE + g_nSignal; }

// The trace file's path, for the message of a trace that cannot be written.
std::string g_strTracePath;

std::string TraceErrorText(int nError) {
  return "korvex-update: cannot write the trace file " + g_strTracePath + ": " +
         std::strerror(nError);
}

CErrorReport TraceErrorReport(const CConversation& conversation) {
  return CErrorReport(EXIT_USAGE, TraceErrorText(conversation.TraceError()));
}

// How often the main thread looks for an interruption, a port gone or a
// resized terminal.
constexpr uint32_t WATCH_PERIOD_MS = 100;

// Waits for fnWork, run on a thread of its own, to end, while watching for
// an interruption and a port gone; either closes the session, as closing
// the window does, which ends the work. 128 + the signal, or EXIT_TIMEOUT
// after the port gone's report, when the work was ended so; else -1.
template <class Fn>
int WatchWhile(CUpdaterSession& session, CTerminalWindow& window, CConversation& conversation,
               const std::function<CErrorReport(bool)>& portGone, Fn fnWork) {
  CEvent done;
  std::thread worker([&] {
    fnWork();
    done.Set();
  });
  int nStatus = -1;
  while (!done.Wait(WATCH_PERIOD_MS)) {
    if (g_bResized) {
      g_bResized = 0;
      window.Refresh();
    }
    const CConversationState state = conversation.State();
    const bool bGone = state.bInGone || state.bOutGone;
    const bool bTraceFailed = conversation.TraceError() != 0;
    if (g_nSignal || bGone || bTraceFailed) {
      if (bGone)
        window.ShowReport(portGone(state.bInGone));
      else if (bTraceFailed)
        window.ShowReport(TraceErrorReport(conversation));
      // As closing the window: the work ends without a word.
      session.Close();
      nStatus = bGone ? EXIT_TIMEOUT : bTraceFailed ? EXIT_USAGE : InterruptStatus();
      break;
    }
  }
  worker.join();
  // A trace that could not be written fails the run, however it ended.
  if (nStatus < 0 && conversation.TraceError() != 0) {
    window.ShowReport(TraceErrorReport(conversation));
    nStatus = EXIT_USAGE;
  }
  return nStatus;
}

// Sends the identity request and waits for an identity reply within the
// time limit; -1 when one came, else the exit status (after its message).
int AwaitIdentity(CUpdaterSession& session, CTerminalWindow& window, CConversation& conversation,
                  const std::function<CErrorReport(bool)>& portGone, uint32_t nTimeLimitMs) {
  CVantorUpdatorDlg& dlg = session.Hub();
  if (!dlg.OpenInput()) {
    window.ShowErrorBox(TEXT_CANT_OPEN_MIDI_IN);
    return EXIT_PORT;
  }
  dlg.m_pDoneEvent->Reset();
  CVantorUpdatorDlg::IdentifyResult result = CVantorUpdatorDlg::IdentifyResult::Closing;
  const int nEnded = WatchWhile(session, window, conversation, portGone,
                                [&] { result = dlg.IdentifyDevice(nTimeLimitMs); });
  if (nEnded >= 0)
    return nEnded;
  switch (result) {
  case CVantorUpdatorDlg::IdentifyResult::CantOpenOut:
    window.ShowErrorBox(TEXT_CANT_OPEN_MIDI_OUT);
    return EXIT_PORT;
  case CVantorUpdatorDlg::IdentifyResult::Closing:
  case CVantorUpdatorDlg::IdentifyResult::TimedOut:
    window.ShowErrorBox(TEXT_TIMEOUT1);
    return EXIT_TIMEOUT;
  case CVantorUpdatorDlg::IdentifyResult::Identified:
    break;
  }
  return -1;
}

// True when the identity reply reaches byte nIndex (its closing F7 is no
// field).
bool HasField(const IdentityReplyRecord& reply, uint32_t nIndex) {
  const bool bEnded = reply.nLength > 0 && reply.abyBytes[reply.nLength - 1] == SYSEX_END;
  return nIndex + (bEnded ? 1 : 0) < reply.nLength;
}

std::string HexByte(uint8_t byValue) {
  char szHex[8];
  std::snprintf(szHex, sizeof szHex, "0x%02X", byValue);
  return szHex;
}

// A field in hexadecimal, "--" where the reply ended before it.
std::string HexField(const IdentityReplyRecord& reply, uint32_t nIndex) {
  return HasField(reply, nIndex) ? HexByte(reply.abyBytes[nIndex]) : "--";
}

// A field's bytes as the device sent them ("53 00"), null where the reply
// ended before them.
std::string JsonBytes(const IdentityReplyRecord& reply, uint32_t nFirst, uint32_t nCount) {
  std::string strHex;
  for (uint32_t i = nFirst; i < nFirst + nCount; ++i) {
    if (!HasField(reply, i))
      return "null";
    char szByte[4];
    std::snprintf(szByte, sizeof szByte, "%02X", reply.abyBytes[i]);
    strHex += (i > nFirst ? " " : "") + std::string(szByte);
  }
  return "\"" + strHex + "\"";
}

// A field of one or two bytes, least significant first, as a number.
std::string JsonNumber(const IdentityReplyRecord& reply, uint32_t nFirst, uint32_t nCount) {
  uint32_t nValue = 0;
  for (uint32_t i = 0; i < nCount; ++i) {
    if (!HasField(reply, nFirst + i))
      return "null";
    nValue |= uint32_t(reply.abyBytes[nFirst + i]) << (8 * i);
  }
  return std::to_string(nValue);
}

// The software revision as text, '-' where the reply ended, '?' for what
// is no printable character.
std::string Revision(const IdentityReplyRecord& reply) {
  std::string strRevision;
  for (uint32_t i = 10; i < 14; ++i) {
    const char ch = static_cast<char>(reply.abyBytes[i]);
    strRevision += !HasField(reply, i) ? '-' : (ch >= 0x20 && ch < 0x7F ? ch : '?');
  }
  return strRevision;
}

// What an identity reply says, printed or as JSON; the model code as the
// update takes it: byte [6], whatever it holds.
void PrintIdentity(const IdentityReplyRecord& reply, bool bJson) {
  const uint8_t byModel = reply.abyBytes[6];
  const bool bAccepted = IsAcceptedModel(byModel);
  if (bJson) {
    std::printf("{\"event\":\"identity\",\"manufacturer\":%s,\"model\":%u,\"accepted\":%s,"
                "\"family\":%s,\"member\":%s,\"revision\":%s,\"bytes\":{\"manufacturer\":%s,"
                "\"family\":%s,\"member\":%s,\"revision\":%s}}\n",
                JsonNumber(reply, 5, 1).c_str(), byModel, bAccepted ? "true" : "false",
                JsonNumber(reply, 6, 2).c_str(), JsonNumber(reply, 8, 2).c_str(),
                JsonString(Revision(reply)).c_str(), JsonBytes(reply, 5, 1).c_str(),
                JsonBytes(reply, 6, 2).c_str(), JsonBytes(reply, 8, 2).c_str(),
                JsonBytes(reply, 10, 4).c_str());
    return;
  }
  std::printf("manufacturer: %s\n"
              "model code: %s (%s)\n"
              "family code: %s %s\n"
              "member code: %s %s\n"
              "software revision: %s\n",
              HexField(reply, 5).c_str(), HexByte(byModel).c_str(),
              bAccepted ? "accepted" : "not accepted", HexField(reply, 6).c_str(),
              HexField(reply, 7).c_str(), HexField(reply, 8).c_str(), HexField(reply, 9).c_str(),
              Revision(reply).c_str());
}

// The model check of the identity reply; -1 when accepted, else the exit
// status (after its error box).
int CheckModel(CTerminalWindow& window, const IdentityReplyRecord& reply) {
  if (IsAcceptedModel(reply.abyBytes[6]))
    return -1;
  window.ShowErrorBox(TEXT_ILLEGAL_DEVICE);
  return EXIT_ILLEGAL_DEVICE;
}

// Sends only the identity request and prints what the device reports, as
// the update would take it.
int Identify(CUpdaterSession& session, CTerminalWindow& window, CConversation& conversation,
             const std::function<CErrorReport(bool)>& portGone, uint32_t nTimeLimitMs,
             bool bJson) {
  int nStatus = AwaitIdentity(session, window, conversation, portGone, nTimeLimitMs);
  if (nStatus >= 0)
    return nStatus;
  // What the device said, then the model check's verdict.
  const IdentityReplyRecord reply = session.Hub().IdentityReply();
  PrintIdentity(reply, bJson);
  std::fflush(stdout);
  nStatus = CheckModel(window, reply);
  return nStatus < 0 ? EXIT_COMPLETED : nStatus;
}

// On a terminal: identifies the device, shows it and asks before anything
// is erased. -1 when the answer is yes, else the exit status.
int AskBeforeErasing(CUpdaterSession& session, CTerminalWindow& window,
                     CConversation& conversation,
                     const std::function<CErrorReport(bool)>& portGone, uint32_t nTimeLimitMs,
                     const CPortInfo& port) {
  int nStatus = AwaitIdentity(session, window, conversation, portGone, nTimeLimitMs);
  const IdentityReplyRecord reply = session.Hub().IdentityReply();
  if (nStatus < 0)
    nStatus = CheckModel(window, reply);
  if (nStatus >= 0)
    return nStatus;
  std::printf("Found a Korvex (model code %02X, software revision %s) on %s.\n"
              "Erase the Korvex's flash and write %s? [y/N] ",
              reply.abyBytes[6], Revision(reply).c_str(), PortLine(port).c_str(),
              TEXT_FIRMWARE_VERSION);
  std::fflush(stdout);
  char szAnswer[64];
  const bool bRead = std::fgets(szAnswer, sizeof szAnswer, stdin) != nullptr;
  if (g_nSignal)
    return InterruptStatus();
  if (!bRead)
    std::fputc('\n', stdout); // end of input ends the prompt's line
  const bool bYes = bRead && (std::strcmp(szAnswer, "y\n") == 0 ||
                              std::strcmp(szAnswer, "Y\n") == 0 ||
                              std::strcmp(szAnswer, "yes\n") == 0);
  return bYes ? -1 : EXIT_DECLINED;
}

// Runs one update on the ports the hub has selected. A port that goes away
// ends it at once, in any step: the erase, which waits without a limit,
// included.
int Update(CUpdaterSession& session, CTerminalWindow& window, CConversation& conversation,
           const std::function<CErrorReport(bool)>& portGone) {
  CVantorUpdatorDlg& dlg = session.Hub();
  dlg.OnExecute();
  const int nEnded = WatchWhile(session, window, conversation, portGone,
                                [&] { dlg.WaitForWorker(WAIT_INFINITE); });
  if (nEnded >= 0)
    return nEnded;
  const std::string strError = window.LastError();
  if (!strError.empty())
    return ExitStatusForError(strError);
  return window.StatusText() == TEXT_UPDATE_COMPLETED ? EXIT_COMPLETED : EXIT_FAILED;
}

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

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  // Nothing reads past an image that the executable does not carry whole.
  std::string strImageError;
  if (!CheckFirmwareImage(strImageError)) {
    std::fprintf(stderr, "korvex-update: %s\n", strImageError.c_str());
    return EXIT_FAILED;
  }
  CUpdateOptions options;
  const int nParsed = ReadUpdateOptions(argc, argv, options);
  if (nParsed >= 0)
    return nParsed;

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

  // The tap in the session reports to the conversation, the hub to the
  // window: both outlive the session.
  CConversation conversation;
  const TerminalMode mode = ModeFor(options);
  auto pWindow = std::make_unique<CTerminalWindow>(mode, stdout, stderr);
  CTerminalWindow& window = *pWindow;
  const auto Finish = [&](int nStatus, const std::string& strText) {
    window.ShowResult(nStatus, strText, conversation.State(),
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                          .count());
    return nStatus;
  };

  // Listing needs no instance number: it shows what this copy would
  // preselect when one is free.
  CUpdaterSession session(options.bList);
  if (session.IsRefused()) {
    const int nRefused = session.IsLockFolderUnusable() ? EXIT_LOCK_FOLDER : EXIT_INSTANCES;
    window.ShowReport(CErrorReport(nRefused, session.RefusalText()));
    return Finish(nRefused, session.RefusalText());
  }
  CDeviceList& devices = session.Devices();
  if (options.bSimulate)
    devices.AddSimulatedKorvex(session.GetInstanceNo());
  options.strIn = StableName(devices.Driver(), true, options.strIn);
  options.strOut = StableName(devices.Driver(), false, options.strOut);
  // Ports given by path join the lists before they are filled.
  int nUnusedIn = -1, nUnusedOut = -1;
  for (const std::string* pPort : {&options.strIn, &options.strOut})
    if (IsPath(*pPort))
      devices.AddPortPath(*pPort, &nUnusedIn, &nUnusedOut);

  g_strTracePath = options.strTrace;
  if (!options.strTrace.empty() && !conversation.OpenTrace(options.strTrace)) {
    const std::string strError = TraceErrorText(errno);
    window.ShowReport(CErrorReport(EXIT_USAGE, strError));
    return Finish(EXIT_USAGE, strError);
  }
  conversation.SetResendHandler([&window](const CResend& resend) { window.ShowResend(resend); });

  UpdateTiming timing;
  timing.nReplyTimeoutMs = options.nTimeLimitMs;
  timing.nEraseTimeoutMs = options.nEraseTimeLimitMs;
  session.Open(std::move(pWindow), timing,
               std::make_unique<CMessageTap>(devices.Driver(), conversation));
  CVantorUpdatorDlg& dlg = session.Hub();
  dlg.OnInitDialog();
  CMidiDriver& driver = devices.Driver();
  int nIn = dlg.m_cmbMidiIn.GetCurSel();
  int nOut = dlg.m_cmbMidiOut.GetCurSel();
  if (!options.strIn.empty())
    nIn = FindPort(driver, true, dlg.m_cmbMidiIn, options.strIn);
  if (!options.strOut.empty())
    nOut = FindPort(driver, false, dlg.m_cmbMidiOut, options.strOut);
  if ((!options.strIn.empty() && nIn < 0) || (!options.strOut.empty() && nOut < 0)) {
    const bool bIn = !options.strIn.empty() && nIn < 0;
    const std::string strError = std::string(bIn ? "--in" : "--out") + ": no such port: " +
                                 (bIn ? options.strIn : options.strOut);
    return Finish(UsageError(strError), strError);
  }
  dlg.m_cmbMidiIn.SetCurSel(nIn);
  dlg.m_cmbMidiOut.SetCurSel(nOut);
  const CPortInfo in = PortAt(devices, true, dlg.m_cmbMidiIn, nIn);
  const CPortInfo out = PortAt(devices, false, dlg.m_cmbMidiOut, nOut);
  const auto Context = [&] {
    CFailureContext context;
    context.in = in;
    context.out = out;
    context.in.strOpenFailure = in.nId >= 0 ? driver.OpenFailure(in.nId, true) : std::string();
    context.out.strOpenFailure = out.nId >= 0 ? driver.OpenFailure(out.nId, false) : std::string();
    context.conversation = conversation.State();
    const IdentityReplyRecord reply = dlg.IdentityReply();
    context.identity.assign(reply.abyBytes, reply.abyBytes + reply.nLength);
    context.nReplyTimeLimitMs = timing.nReplyTimeoutMs;
    context.nEraseTimeLimitMs = timing.nEraseTimeoutMs;
    context.strFailedSend = conversation.FailedSendText();
    return context;
  };
  window.SetDescriber([&](const std::string& strText) { return DescribeFailure(strText, Context()); });
  const std::function<CErrorReport(bool)> portGone = [&](bool bInput) {
    return DescribePortGone(bInput, Context());
  };

  int nStatus = EXIT_COMPLETED;
  // The run starts here: only now is an earlier trace emptied.
  if (!options.bList && !conversation.StartTrace()) {
    const std::string strError = TraceErrorText(errno);
    window.ShowReport(CErrorReport(EXIT_USAGE, strError));
    return Finish(EXIT_USAGE, strError);
  }
  if (options.bList) {
    nStatus = List(dlg, devices, options.bJson, session.HasInstanceNumber());
  } else if (options.bIdentify) {
    nStatus = Identify(session, window, conversation, portGone, options.nTimeLimitMs, options.bJson);
  } else {
    const bool bAsk = !options.bYes && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) &&
                      !out.bSimulated;
    nStatus = bAsk ? AskBeforeErasing(session, window, conversation, portGone,
                                      options.nTimeLimitMs, out)
                   : -1;
    if (nStatus < 0)
      nStatus = Update(session, window, conversation, portGone);
  }
  std::string strResult = nStatus == EXIT_COMPLETED ? window.StatusText() : window.LastError();
  if (nStatus == EXIT_DECLINED || nStatus > EXIT_SIGNAL_BASE) {
    const CErrorReport report = EndReport(nStatus, conversation.State());
    window.ShowReport(report);
    strResult = report.Text();
  }
  session.Close();
  return Finish(nStatus, strResult);
}
