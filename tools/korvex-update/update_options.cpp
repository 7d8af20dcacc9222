#include "tools/korvex-update/update_options.h"

#include "app/build_identity.h"
#include "app/firmware_choice.h"
#include "cli/common_options.h"
#include "cli/option_table.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/platform_texts.h"

#if defined(_WIN32)
#include "platform/windows/wide_text.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

using O = CUpdateOptions;

// A time limit: a whole number of milliseconds, at least 1, below "no
// limit".
bool TakeMs(const char* pszOption, const std::string& strValue, uint32_t& nMs,
            std::string& strError) {
  // strtoull sets errno only on a failure, so it is cleared first or an older error would refuse a
  // good number. pEnd shows where the digits stopped: "250" ends at the terminator and passes,
  // "250ms" stops at the m and is refused.
  char* pEnd = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(strValue.c_str(), &pEnd, 10);
  // The minus sign needs its own test because strtoull accepts it and wraps the value round to an
  // unsigned one. WAIT_INFINITE is refused as well, since as a limit it would mean waiting without
  // end.
  if (strValue.empty() || strValue[0] == '-' || errno != 0 || *pEnd != '\0' || n == 0 ||
      n >= WAIT_INFINITE) {
    strError = std::string(pszOption) + " takes a number of milliseconds, not " + strValue;
    return false;
  }
  // The bound just checked makes the narrowing lossless; on a refusal nMs keeps the value it had.
  nMs = static_cast<uint32_t>(n);
  return true;
}

const COptionTable<O> OPTIONS = {
    {{.pszLong = "list",
      .chShort = 'l',
      .pszHelp = "list the MIDI IN and MIDI OUT ports and exit",
      .pszExcludes = "identify",
      .pszHeading = "Options"},
     TakeFlag<O, &O::bList>},
    {{.pszLong = "in",
      .pszValue = "PORT",
      .pszHelp = KORVEX_HELP_IN},
     TakeText<O, &O::strIn>},
    {{.pszLong = "out", .pszValue = "PORT", .pszHelp = "the MIDI OUT port, likewise"},
     TakeText<O, &O::strOut>},
    {{.pszLong = "port",
      .chShort = 'p',
      .pszValue = KORVEX_PORT_VALUE,
      .bRepeatable = true,
      .pszHelp = KORVEX_HELP_PORT,
      .pszExcludes = "in out"},
     [](O& options, const std::string& strValue, std::string&) {
       // One path serves both directions, and the option names change with it so that an error
       // speaks of --port rather than --in or --out. With --port a --port b, strIn and strOut end
       // as b, while portPaths keeps a and b in order.
       options.strIn = options.strOut = strValue;
       options.pszInOption = options.pszOutOption = "--port";
       options.portPaths.push_back(strValue);
       return true;
     }},
    {{.pszLong = "simulate",
      .pszHelp = "update the built-in simulated Korvex",
      .pszExcludes = "port"},
     TakeFlag<O, &O::bSimulate>},
    {{.pszLong = "all",
      .chShort = 'a',
      .pszHelp = KORVEX_HELP_ALL,
      .pszExcludes = "in out simulate list identify trace"},
     TakeFlag<O, &O::bAll>},
    {{.pszLong = "identify", .pszHelp = "only ask the device who it is and print its answer"},
     TakeFlag<O, &O::bIdentify>},
    {{.pszLong = "yes", .chShort = 'y', .pszHelp = "erase without asking first"},
     TakeFlag<O, &O::bYes>},
    {{.pszLong = "trace",
      .pszValue = "FILE",
      .pszHelp = "write every MIDI message sent and received to FILE\n"
                 "(- for standard output)"},
     [](O& options, const std::string& strValue, std::string& strError) {
       // An empty name could not be told from the field's default, which stands for no --trace at
       // all.
       if (strValue.empty()) {
         strError = "--trace needs a file name (- for standard output)";
         return false;
       }
       options.strTrace = strValue;
       return true;
     }},
    FirmwareOption<O, &O::strFirmware>(),
    {{.pszLong = "time-limit",
      .chShort = 't',
      .pszValue = "MS",
      .pszHelp = "time limit, in ms (default 30000), for each reply to the\n"
                 "identity request, to a data block and to the finish"},
     [](O& options, const std::string& strValue, std::string& strError) {
       // TakeMs gets the option's name for its error text; without this option the field keeps the
       // default from UpdateTiming.
       return TakeMs("--time-limit", strValue, options.nTimeLimitMs, strError);
     }},
    {{.pszLong = "erase-time-limit",
      .pszValue = "MS",
      .pszHelp = "time limit for the erase's reply, in ms (default: none,\n"
                 "the erase takes as long as the device takes; a port\n"
                 "that goes away ends any wait at once)"},
     [](O& options, const std::string& strValue, std::string& strError) {
       // TakeMs refuses both 0 and WAIT_INFINITE, so no value given here asks for an unlimited
       // wait; leaving the option out keeps the default.
       return TakeMs("--erase-time-limit", strValue, options.nEraseTimeLimitMs, strError);
     }},
    PacedOption<O, &O::bPaced>(),
    {{.pszLong = "quiet", .chShort = 'q', .pszHelp = "print only errors", .pszExcludes = "json"},
     TakeFlag<O, &O::bQuiet>},
    {{.pszLong = "json",
      .pszHelp = "print one JSON object per line for every status text,\n"
                 "progress position and error, and a last \"result\" line"},
     TakeFlag<O, &O::bJson>},
    HelpOption<O>(),
    UpdaterVersionOption<O>(),
};

constexpr const char EPILOGUE[] =
    "\n"
    "On " KORVEX_HELP_CONSOLE " it asks before erasing anything (--yes answers for you).\n"
    "\n"
    "Exit status:\n"
    "  0    the update completed (--identify: the model is accepted)\n"
    "  2    wrong usage\n"
    KORVEX_STATUS_PORT
    "  4    no reply to the identity request, the erase or a block within its\n"
    "       time limit, or a port went away\n"
    "  5    illegal device connected\n"
    "  6    the device is not in its version-up mode\n"
    "  7    transfer error (also: the finish refused, or not answered in time)\n"
    "  8    all 20 instance numbers are taken\n"
    KORVEX_STATUS_PLACEHOLDER
    "  10   the update could not be started\n"
    KORVEX_STATUS_LOCK_FOLDER
    "  12   the erase was not confirmed: nothing was sent after the identity request\n"
    "  13   the firmware file does not exist\n"
    "  14   the firmware file cannot be read\n"
    "  15   the firmware file is a folder\n"
    "  16   the firmware file is a named pipe (fifo)\n"
    "  17   the firmware file is a device or another special file\n"
    "  18   the firmware file is not 327680 bytes\n"
    KORVEX_STATUS_NO_KORVEX
    KORVEX_STATUS_CUT_OFF
    "  21   the update completed, but the trace is incomplete (its last line says\n"
    "       how much was lost)\n"
    KORVEX_STATUS_SIGNALS
    KORVEX_HELP_ALL_STATUS
    "\n" KORVEX_HELP_STOPPING
    "\n"
    "Examples:\n" KORVEX_HELP_EXAMPLES;

} // namespace

// The synopsis and the option list come from one set of forms taken from the table; only the title
// lines and the epilogue are fixed text.
std::string UpdateUsage() {
  const std::vector<COptionForm> forms = FormsOf(OPTIONS);
  return "Usage: korvex-update [options]\n"
         "Updates the system firmware of a Korvex over MIDI.\n"
         "\n" +
         OptionsSynopsis(forms, "  korvex-update ") + "\n" + OptionsHelp(forms, 28) + EPILOGUE;
}

UpdateTiming TimingOf(const CUpdateOptions& options) {
  UpdateTiming timing;
  timing.nReplyTimeoutMs = options.nTimeLimitMs;
  timing.nEraseTimeoutMs = options.nEraseTimeLimitMs;
  timing.bPaced = options.bPaced;
  return timing;
}

void PrintNow(std::FILE* pStream, const std::string& strText) {
#if defined(_WIN32)
  std::fflush(pStream);
  const int fd = _fileno(pStream);
  for (size_t nDone = 0; nDone < strText.size();) {
    const long long nWritten = WriteUtf8(fd, strText.data() + nDone, strText.size() - nDone);
    if (nWritten <= 0)
      return;
    nDone += size_t(nWritten);
  }
#else
  std::fputs(strText.c_str(), pStream);
#endif
}

int UsageError(const std::string& strMessage) {
  PrintNow(stderr, "korvex-update: " + strMessage + "\nTry 'korvex-update --help'.\n");
  return EXIT_USAGE;
}

int ReadUpdateOptions(int argc, const char* const* argv, CUpdateOptions& options) {
  std::string strError;
  switch (ReadCommandLine(argc, argv, OPTIONS, options, strError)) {
  case OptionAnswer::Help:
    PrintNow(stdout, UpdateUsage());
    return EXIT_COMPLETED;
  case OptionAnswer::Version:
    if (!options.strFirmware.empty()) {
      if (const int nStatus = ChooseFirmwareFile(options.strFirmware, strError)) {
        PrintNow(stderr, "korvex-update: " + strError + "\n");
        return nStatus;
      }
    }
    PrintNow(stdout, VersionText("korvex-update"));
    return EXIT_COMPLETED;
  case OptionAnswer::Usage:
    return UsageError(strError);
  case OptionAnswer::Run:
    break;
  }
  if (!options.bAll && options.portPaths.size() > 1)
    return UsageError("--port is given twice (more than one only with --all)");
  // Both would write to standard output, one line into the other.
  if (options.bJson && options.strTrace == "-")
    return UsageError("--json and --trace - exclude each other");
  return -1;
}
