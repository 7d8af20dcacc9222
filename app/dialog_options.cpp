/*
 * Turns the dialogs' command line into options and a command. The generic parser first checks the
 * whole line against the table, then the uses it found are applied in the order typed.
 */
#include "app/dialog_options.h"

#include "app/option_parser.h"

const char DIALOG_USAGE[] =
    "Usage: korvex-updater [--simulate] [--port PATH]...\n"
    "Updates the system firmware of a Korvex over MIDI.\n"
    "  --simulate            update the built-in simulated Korvex\n"
    "  --port PATH, -p PATH  add a port given by path (a serial line, a pty such as\n"
    "                        korvex-sim's, a raw MIDI device) to both lists; may be\n"
    "                        repeated\n"
    "  --help, -h            show this text and exit\n"
    "  --version, -V         show the program's and the firmware's version and exit\n";

namespace {
// The parser reports an option by its position in OPTION_FORMS, so both must keep the same order.
enum OptionIndex { OPT_SIMULATE, OPT_PORT, OPT_HELP, OPT_VERSION };
const std::vector<COptionForm> OPTION_FORMS = {
    {"simulate", 0, false, false},
    {"port", 'p', true, true},
    {"help", 'h', false, false},
    {"version", 'V', false, false},
};
} // namespace

DialogCommand ParseDialogOptions(int argc, const char* const* argv, CDialogOptions& options,
                                 std::string& strError) {
  std::vector<COptionUse> uses;
  if (!ParseCommandLine(argc, argv, OPTION_FORMS, uses, strError))
    return DialogCommand::Usage;
  // The first help or version request ends the loop, but a bad argument anywhere has already given
  // Usage: "--help --bogus" is Usage, not Help.
  for (const COptionUse& use : uses) {
    switch (use.nIndex) {
    case OPT_HELP:
      return DialogCommand::Help;
    case OPT_VERSION:
      return DialogCommand::Version;
    case OPT_SIMULATE:
      options.bSimulate = true;
      break;
    case OPT_PORT:
      // The parser accepts "--port=" as a value of no characters, so it is refused here.
      if (use.strValue.empty()) {
        strError = "--port needs a path";
        return DialogCommand::Usage;
      }
      options.portPaths.push_back(use.strValue);
      break;
    }
  }
  return DialogCommand::Run;
}
