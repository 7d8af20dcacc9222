// korvex-update: the updater for a terminal or a script. It runs the same hub
// and update sequence as the dialog, with the terminal as its window.
#include "app/updater_session.h"
#include "platform/event.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "res/texts.h"
#include "tools/korvex-update/conversation.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/message_tap.h"
#include "tools/korvex-update/terminal_window.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_nInterrupted = 0;

void OnInterrupt(int) { g_nInterrupted = 1; }

constexpr const char USAGE[] =
    "Usage: korvex-update [options]\n"
    "Updates the system firmware of a Korvex over MIDI.\n"
    "\n"
    "  --list            list the MIDI IN and MIDI OUT ports (* marks the\n"
    "                    preselected one) and exit\n"
    "  --in PORT         the MIDI IN port: a device id, an exact port name, or a\n"
    "                    path (serial tty, pty, raw MIDI device)\n"
    "  --out PORT        the MIDI OUT port, likewise\n"
    "  --port PATH       a path for both\n"
    "                    (without --in/--out the device's ports are preselected\n"
    "                    by name, as the dialog does)\n"
    "  --simulate        update the built-in simulated Korvex\n"
    "  --identify        only ask the device who it is and print its answer\n"
    "  --trace FILE      write every MIDI message sent and received to FILE\n"
    "  --time-limit MS   time limit, in ms (default 30000), for each reply to the\n"
    "                    identity request, to a data block and to the finish;\n"
    "                    the erase waits for its reply without a limit (a port\n"
    "                    that goes away ends any wait at once)\n"
    "  --quiet           print only errors\n"
    "  --json            print one JSON object per line for every status text,\n"
    "                    progress position and error\n"
    "  --help            show this text and exit\n"
    "  --version         show the program's and the firmware's version and exit\n"
    "\n"
    "Exit status:\n"
    "  0    the update completed (--identify: the model is accepted)\n"
    "  2    wrong usage\n"
    "  3    a port cannot be opened\n"
    "  4    a time limit passed, or a port went away\n"
    "  5    illegal device connected\n"
    "  6    the device is not in its version-up mode\n"
    "  7    transfer error\n"
    "  8    all 20 instance numbers are taken\n"
    "  9    this build carries the placeholder image and the port is neither the\n"
    "       simulated Korvex nor a pseudo-terminal\n"
    "  10   the update could not be started\n"
    "  11   no folder can keep the instance locks\n"
    "  130  interrupted\n";

struct Options {
  bool bList = false;
  bool bSimulate = false;
  bool bIdentify = false;
  bool bQuiet = false;
  bool bJson = false;
  std::string strIn;
  std::string strOut;
  std::string strTrace;
  uint32_t nTimeLimitMs = UpdateTiming().nReplyTimeoutMs;
};

int UsageError(const std::string& strMessage) {
  std::fprintf(stderr, "korvex-update: %s\nTry 'korvex-update --help'.\n", strMessage.c_str());
  return EXIT_USAGE;
}

// Parses the command line; returns -1 to go on, else the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    const bool bHasValue = i + 1 < argc;
    if (strArg == "--list") {
      options.bList = true;
    } else if (strArg == "--simulate") {
      options.bSimulate = true;
    } else if (strArg == "--identify") {
      options.bIdentify = true;
    } else if (strArg == "--quiet") {
      options.bQuiet = true;
    } else if (strArg == "--json") {
      options.bJson = true;
    } else if (strArg == "--in" || strArg == "--out" || strArg == "--port" ||
               strArg == "--trace" || strArg == "--time-limit") {
      if (!bHasValue)
        return UsageError(strArg + " needs a value");
      const std::string strValue = argv[++i];
      if (strArg == "--in")
        options.strIn = strValue;
      else if (strArg == "--out")
        options.strOut = strValue;
      else if (strArg == "--port")
        options.strIn = options.strOut = strValue;
      else if (strArg == "--trace")
        options.strTrace = strValue;
      else {
        char* pEnd = nullptr;
        const unsigned long nMs = std::strtoul(strValue.c_str(), &pEnd, 10);
        if (strValue.empty() || *pEnd != '\0' || nMs == 0 || nMs >= WAIT_INFINITE)
          return UsageError("--time-limit takes a number of milliseconds, not " + strValue);
        options.nTimeLimitMs = static_cast<uint32_t>(nMs);
      }
    } else if (strArg == "--help") {
      std::fputs(USAGE, stdout);
      return EXIT_COMPLETED;
    } else if (strArg == "--version") {
      std::printf("korvex-update %s\nfirmware: %s\nimage: %s\n", KORVEX_VERSION,
                  TEXT_FIRMWARE_VERSION, FirmwareImageSummary().c_str());
      return EXIT_COMPLETED;
    } else {
      return UsageError("unknown option " + strArg);
    }
  }
  if (options.bQuiet && options.bJson)
    return UsageError("--quiet and --json exclude each other");
  if (options.bList && options.bIdentify)
    return UsageError("--list and --identify exclude each other");
  return -1;
}

TerminalMode ModeFor(const Options& options) {
  if (options.bJson)
    return TerminalMode::Json;
  if (options.bQuiet)
    return TerminalMode::Quiet;
  return isatty(STDOUT_FILENO) ? TerminalMode::Interactive : TerminalMode::Plain;
}

bool IsPath(const std::string& strPort) { return strPort.find('/') != std::string::npos; }

// Finds a port given as a device id or an exact name in a list; -1 when none.
int FindPort(const CComboBox& list, const std::string& strPort) {
  char* pEnd = nullptr;
  const long nId = std::strtol(strPort.c_str(), &pEnd, 10);
  if (!strPort.empty() && *pEnd == '\0')
    return (nId >= 0 && nId < list.GetCount()) ? static_cast<int>(nId) : -1;
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetLBText(i) == strPort)
      return i;
  return -1;
}

// How often the main thread looks for an interruption or a port gone.
constexpr uint32_t WATCH_PERIOD_MS = 100;

void ListPorts(const char* pszTitle, const CComboBox& list) {
  std::printf("%s\n", pszTitle);
  for (int i = 0; i < list.GetCount(); ++i)
    std::printf("  %c %d  %s\n", i == list.GetCurSel() ? '*' : ' ', i, list.GetLBText(i).c_str());
}

// True when the identity reply reaches byte nIndex (its closing F7 is no
// field).
bool HasField(const IdentityReplyRecord& reply, uint32_t nIndex) {
  const bool bEnded = reply.abyBytes[reply.nLength - 1] == SYSEX_END;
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

std::string TraceErrorText(const std::string& strPath, int nError) {
  return "korvex-update: cannot write the trace file " + strPath + ": " + std::strerror(nError);
}

// What ends a run before its work is done: a port gone (EXIT_TIMEOUT, after
// its text), a trace that cannot be written (EXIT_USAGE, likewise), an
// interruption (EXIT_INTERRUPTED); -1 while none has happened.
int EndingStatus(const CVantorUpdatorDlg& dlg, CTerminalWindow& window,
                 const CConversation& conversation, const std::string& strTrace) {
  if (conversation.PortGone()) {
    window.ShowErrorBox(conversation.PortGoneText(dlg));
    return EXIT_TIMEOUT;
  }
  if (conversation.TraceError() != 0) {
    window.ShowErrorBox(TraceErrorText(strTrace, conversation.TraceError()));
    return EXIT_USAGE;
  }
  return g_nInterrupted ? EXIT_INTERRUPTED : -1;
}

// Runs fnWork on a thread of its own until it ends or something ends the
// run (EndingStatus): then the session closes as closing the window does,
// which ends the work. The ending's status, or -1 when the work ended by
// itself; a trace that could not be written fails the run either way.
template <class Fn>
int WatchWhile(CUpdaterSession& session, CTerminalWindow& window, CConversation& conversation,
               const std::string& strTrace, Fn fnWork) {
  CEvent done;
  std::thread worker([&] {
    fnWork();
    done.Set();
  });
  int nStatus = -1;
  while (!done.Wait(WATCH_PERIOD_MS)) {
    nStatus = EndingStatus(session.Hub(), window, conversation, strTrace);
    if (nStatus >= 0) {
      // As closing the window: the work ends without a word.
      session.Close();
      break;
    }
  }
  worker.join();
  if (nStatus < 0 && conversation.TraceError() != 0) {
    window.ShowErrorBox(TraceErrorText(strTrace, conversation.TraceError()));
    nStatus = EXIT_USAGE;
  }
  // Beside the text that ended the run: the send that failed, if one did.
  const std::string strFailedSend = conversation.FailedSendText();
  if (!strFailedSend.empty() && (nStatus >= 0 || !window.LastError().empty()))
    std::fprintf(stderr, "%s\n", strFailedSend.c_str());
  return nStatus;
}

// Sends only the identity request and prints what the device reports, as
// the update would take it.
int Identify(CUpdaterSession& session, CTerminalWindow& window, CConversation& conversation,
             const std::string& strTrace, uint32_t nTimeLimitMs) {
  CVantorUpdatorDlg& dlg = session.Hub();
  if (!dlg.OpenInput()) {
    window.ShowErrorBox(TEXT_CANT_OPEN_MIDI_IN);
    return EXIT_PORT;
  }
  dlg.m_pDoneEvent->Reset();
  CVantorUpdatorDlg::IdentifyResult result = CVantorUpdatorDlg::IdentifyResult::Closing;
  const int nEnded = WatchWhile(session, window, conversation, strTrace,
                                [&] { result = dlg.IdentifyDevice(nTimeLimitMs); });
  if (nEnded >= 0)
    return nEnded;
  switch (result) {
  case CVantorUpdatorDlg::IdentifyResult::CantOpenOut:
    window.ShowErrorBox(TEXT_CANT_OPEN_MIDI_OUT);
    return EXIT_PORT;
  case CVantorUpdatorDlg::IdentifyResult::TimedOut:
  case CVantorUpdatorDlg::IdentifyResult::Closing:
    window.ShowErrorBox(TEXT_TIMEOUT1);
    return EXIT_TIMEOUT;
  case CVantorUpdatorDlg::IdentifyResult::Identified:
    break;
  }
  const IdentityReplyRecord reply = dlg.IdentityReply();
  // The model code as the update takes it: byte [6], whatever it holds.
  const uint8_t byModel = reply.abyBytes[6];
  const bool bAccepted = IsAcceptedModel(byModel);
  std::string strRevision;
  for (uint32_t i = 10; i < 14; ++i) {
    const char ch = static_cast<char>(reply.abyBytes[i]);
    strRevision += !HasField(reply, i) ? '-' : (ch >= 0x20 && ch < 0x7F ? ch : '?');
  }
  std::printf("manufacturer: %s\n"
              "model code: %s (%s)\n"
              "family code: %s %s\n"
              "member code: %s %s\n"
              "software revision: %s\n",
              HexField(reply, 5).c_str(), HexByte(byModel).c_str(),
              bAccepted ? "accepted" : "not accepted", HexField(reply, 6).c_str(),
              HexField(reply, 7).c_str(), HexField(reply, 8).c_str(), HexField(reply, 9).c_str(),
              strRevision.c_str());
  if (!bAccepted) {
    window.ShowErrorBox(TEXT_ILLEGAL_DEVICE);
    return EXIT_ILLEGAL_DEVICE;
  }
  return EXIT_COMPLETED;
}

// Runs one update on the ports the hub has selected. A port that goes away
// ends it at once, in any step: the erase, which waits without a limit,
// included.
int Update(CUpdaterSession& session, CTerminalWindow& window, CConversation& conversation,
           const std::string& strTrace) {
  CVantorUpdatorDlg& dlg = session.Hub();
  dlg.OnExecute();
  const int nEnded = WatchWhile(session, window, conversation, strTrace,
                                [&] { dlg.WaitForWorker(WAIT_INFINITE); });
  if (nEnded >= 0)
    return nEnded;
  const std::string strError = window.LastError();
  if (!strError.empty())
    return ExitStatusForError(strError);
  return window.StatusText() == TEXT_UPDATE_COMPLETED ? EXIT_COMPLETED : EXIT_FAILED;
}

// Selects the port that an option names; false (after a message) when the
// option names no port.
bool SelectPort(CComboBox& list, const std::string& strPort, int nPathId, const char* pszOption) {
  if (strPort.empty())
    return true;
  const int nId = IsPath(strPort) ? nPathId : FindPort(list, strPort);
  if (nId < 0) {
    UsageError(std::string(pszOption) + ": no such port: " + strPort);
    return false;
  }
  list.SetCurSel(nId);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  // Nothing reads past an image that the executable does not carry whole.
  std::string strImageError;
  if (!CheckFirmwareImage(strImageError)) {
    std::fprintf(stderr, "korvex-update: %s\n", strImageError.c_str());
    return EXIT_FAILED;
  }
  Options options;
  const int nParsed = ParseOptions(argc, argv, options);
  if (nParsed >= 0)
    return nParsed;

#if defined(_WIN32)
  // Ctrl+C and Ctrl+Break reach the C runtime as SIGINT.
  std::signal(SIGINT, OnInterrupt);
#else
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif

  // The tap in the session reports to it, so it outlives the session.
  CConversation conversation;
  CUpdaterSession session;
  if (session.IsRefused()) {
    std::fprintf(stderr, "%s\n", session.RefusalText().c_str());
    return session.IsLockFolderUnusable() ? EXIT_LOCK_FOLDER : EXIT_INSTANCES;
  }
  CDeviceList& devices = session.Devices();
  if (options.bSimulate)
    devices.AddSimulatedKorvex(session.GetInstanceNo());
  // Ports given by path join the lists before they are filled.
  int nInPathId = -1, nOutPathId = -1, nUnused = -1;
  if (IsPath(options.strIn))
    devices.AddPortPath(options.strIn, &nInPathId, options.strIn == options.strOut ? &nOutPathId : &nUnused);
  if (IsPath(options.strOut) && options.strOut != options.strIn)
    devices.AddPortPath(options.strOut, &nUnused, &nOutPathId);

  if (!options.strTrace.empty() && !conversation.OpenTrace(options.strTrace)) {
    std::fprintf(stderr, "%s\n", TraceErrorText(options.strTrace, errno).c_str());
    return EXIT_USAGE;
  }

  UpdateTiming timing;
  timing.nReplyTimeoutMs = options.nTimeLimitMs;
  CTerminalWindow& window =
      session.Open(std::make_unique<CTerminalWindow>(ModeFor(options), stdout, stderr), timing,
                   std::make_unique<CMessageTap>(devices.Driver(), conversation));
  CVantorUpdatorDlg& dlg = session.Hub();
  dlg.OnInitDialog();
  if (!SelectPort(dlg.m_cmbMidiIn, options.strIn, nInPathId, "--in") ||
      !SelectPort(dlg.m_cmbMidiOut, options.strOut, nOutPathId, "--out"))
    return EXIT_USAGE;
  if (options.bList) {
    ListPorts("MIDI IN", dlg.m_cmbMidiIn);
    ListPorts("MIDI OUT", dlg.m_cmbMidiOut);
    return EXIT_COMPLETED;
  }
  // The run starts here: only now is an earlier trace emptied.
  if (!conversation.StartTrace()) {
    std::fprintf(stderr, "%s\n", TraceErrorText(options.strTrace, errno).c_str());
    return EXIT_USAGE;
  }
  const int nStatus =
      options.bIdentify
          ? Identify(session, window, conversation, options.strTrace, options.nTimeLimitMs)
          : Update(session, window, conversation, options.strTrace);
  const std::string strBusy = conversation.BusyPortText(dlg, window.LastError());
  if (!strBusy.empty())
    std::fprintf(stderr, "%s\n", strBusy.c_str());
  return nStatus;
}
