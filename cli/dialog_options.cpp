/*
 * Builds the updater dialog's command line from one table, which gives the parser its forms and
 * the help its synopsis and rows in table order. Values reach CDialogOptions through each row's
 * taker.
 */
#include "cli/dialog_options.h"

#include "cli/common_options.h"

namespace {

using O = CDialogOptions;

const COptionTable<O> OPTIONS = {
    {{.pszLong = "simulate", .pszHelp = "update the built-in simulated Korvex"},
     TakeFlag<O, &O::bSimulate>},
#if !defined(_WIN32)
    // Windows has no ports by path: its dialog takes its ports from the
    // lists alone, and its help and synopsis offer no such option.
    {{.pszLong = "port",
      .chShort = 'p',
      .pszValue = "PATH",
      .bRepeatable = true,
      .pszHelp = "add a port given by path (a serial line, a pty such as\n"
                 "korvex-sim's, a raw MIDI device) to both lists; may be\n"
                 "repeated"},
     [](O& options, const std::string& strValue, std::string& strError) {
       // The parser accepts "--port=" with an empty value, so it is refused here; beside --help or
       // --version this taker is not run.
       if (strValue.empty()) {
         strError = "--port needs a path";
         return false;
       }
       options.portPaths.push_back(strValue);
       return true;
     }},
#endif
    FirmwareOption<O, &O::strFirmware>(),
    PacedOption<O, &O::bPaced>(),
    HelpOption<O>(),
    UpdaterVersionOption<O>(),
};

} // namespace

std::string DialogUsage() {
  const std::vector<COptionForm> forms = FormsOf(OPTIONS);
  // At column 24 even "  --port PATH, -p PATH", 22 characters, keeps its help on the same line.
  return OptionsSynopsis(forms, "Usage: korvex-updater ") +
         "Updates the system firmware of a Korvex over MIDI.\n" + OptionsHelp(forms, 24);
}

OptionAnswer ParseDialogOptions(int argc, const char* const* argv, CDialogOptions& options,
                                std::string& strError) {
  return ReadCommandLine(argc, argv, OPTIONS, options, strError);
}
