// korvex-update: the updater for a terminal or a script. It runs the same
// update object as the dialog, and shows its events on the terminal.
#include "app/firmware_choice.h"
#include "app/updater_session.h"
#include "tools/korvex-update/all_run.h"
#include "protocol/firmware_image.h"
#include "tools/korvex-update/device_run.h"
#include "tools/korvex-update/error_report.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/output_writer.h"
#include "tools/korvex-update/port_choice.h"
#include "tools/korvex-update/signal_watch.h"
#include "tools/korvex-update/terminal_view.h"
#include "tools/korvex-update/trace.h"
#include "tools/korvex-update/update_options.h"
#include "tools/korvex-update/update_run.h"
#if defined(_WIN32)
#include "platform/windows/wide_text.h"
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

TerminalMode ModeFor(const CUpdateOptions& options) {
  if (options.bJson)
    return TerminalMode::Json;
  if (options.bQuiet)
    return TerminalMode::Quiet;
  // A trace on standard output would break into a line redrawn in place.
  return options.strTrace != "-" && DrawsInPlace(STDOUT_FILENO) ? TerminalMode::Interactive
                                                                 : TerminalMode::Plain;
}

} // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  const auto start = std::chrono::steady_clock::now();
  // Nothing reads past an image that the executable does not carry whole.
  std::string strImageError;
  if (!CheckFirmwareImage(strImageError)) {
    PrintNow(stderr, "korvex-update: " + strImageError + "\n");
    return EXIT_FAILED;
  }
  CUpdateOptions options;
#if defined(_WIN32)
  // Paths and port names in UTF-8, whatever they spell.
  const CUtf8Arguments arguments(argc, argv);
  const int nParsed = ReadUpdateOptions(arguments.Count(), arguments.Values(), options);
#else
  const int nParsed = ReadUpdateOptions(argc, argv, options);
#endif
  if (nParsed >= 0)
    return nParsed;
  // Before any other thread starts: every later one inherits the signals
  // blocked, and only the watch's own thread takes them.
  CSignalWatch& signals = ProcessSignals();
  // Everything from here on is written by the output's thread: a terminal
  // or a pipe that stops taking bytes holds up neither the device nor the
  // way out.
  COutputWriter output;

  // The view and the trace observe the device's run, which they outlive.
  CTrace trace;
  CTerminalView view(ModeFor(options), output);
  CRunAccount account; // the run's, once it has ended
  const auto Finish = [&](int nStatus, const std::string& strText) {
    return FinishRun(nStatus, strText, view, trace, account, output, signals, start);
  };
  const auto Fail = [&](int nStatus, const std::string& strError) {
    view.ShowReport(CErrorReport(nStatus, strError));
    return Finish(nStatus, strError);
  };

  // Read once, before anything is claimed or sent.
  if (!options.strFirmware.empty()) {
    std::string strFirmwareError;
    if (const int nStatus = ChooseFirmwareFile(options.strFirmware, strFirmwareError))
      return Fail(nStatus, strFirmwareError);
  }
  if (options.bAll) {
    CDeviceList devices;
    return RunAll(options, start, devices, signals, output);
  }

  // Listing needs no instance number: it shows what this copy would
  // preselect when one is free.
  CUpdaterSession session(options.bList);
  // A number passed over leaves this copy another number's ports: say why.
  for (const std::string& strSkipped : session.SkippedLocks())
    output.Write(2, "korvex-update: " + strSkipped + "\n");
  if (session.IsRefused())
    return Fail(session.IsLockFolderUnusable() ? EXIT_LOCK_FOLDER : EXIT_INSTANCES,
                session.RefusalText());
  session.AddDevices(options.bSimulate, PortPaths(options));

  std::string strTraceError;
  if (!options.strTrace.empty() && !trace.OpenTrace(options.strTrace, output, strTraceError))
    return Fail(EXIT_USAGE, TraceErrorText(options.strTrace, strTraceError));

  CChosenPorts ports;
  std::string strError;
  if (const int nStatus = ChoosePorts(session, options, ports, strError))
    return nStatus == EXIT_USAGE ? Finish(UsageError(strError), strError) : Fail(nStatus, strError);

  // On a terminal the owner is asked before the erase, in plain text that a
  // reader of JSON lines would take for one of them.
  const bool bAsk = !options.bList && !options.bIdentify && !options.bYes &&
                    IsTerminal(STDIN_FILENO) && IsTerminal(STDOUT_FILENO) && !ports.out.bSimulated;
  if (bAsk && options.bJson) {
    strError = "--json on a terminal asks no question before the erase: add --yes to erase "
               "without asking";
    return Finish(UsageError(strError), strError);
  }

  CDeviceRun device(session.Devices().Driver(), ProgramFirmware(), TimingOf(options), ports.in,
                    ports.out);
  device.AddObserver(&trace);
  device.AddObserver(&view);
  CRunWakes wakes(signals, output);
  CUpdateRun run(device, view, trace, options.strTrace, wakes);
  int nStatus = EXIT_COMPLETED;
  if (options.bList) {
    view.Print(PortList(session, options.bJson));
  } else if (!trace.StartTrace()) {
    // The run starts here: only now is an earlier trace emptied.
    return Fail(EXIT_USAGE, TraceErrorText(options.strTrace, std::strerror(errno)));
  } else if (options.bIdentify) {
    nStatus = run.Identify(options.bJson);
  } else {
    nStatus = run.Update(bAsk);
  }
  const std::string strResult = run.Result(nStatus);
  account = device.Account();
  return Finish(nStatus, strResult);
}
