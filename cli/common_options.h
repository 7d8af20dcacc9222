// The rows that more than one program's table holds, so that each of their
// help texts is written once and the programs' --help agree.
#pragma once

#include "cli/option_table.h"

#include <string>

// --firmware FILE, which both updaters take; taken with --version too, which
// shows the file's version.
template <class TOptions, std::string TOptions::*pstrFirmware>
COption<TOptions> FirmwareOption() {
  return {{.pszLong = "firmware",
           .pszValue = "FILE",
           .pszHelp = "update with the firmware image in FILE (exactly\n"
                      "327680 bytes, read once at start) in place of\n"
                      "the built-in one",
           .bTakenWithAnswer = true},
          TakeFileName<TOptions, pstrFirmware>};
}

// --paced, which both updaters take.
template <class TOptions, bool TOptions::*pbPaced>
COption<TOptions> PacedOption() {
  return {{.pszLong = "paced",
           .pszHelp = "read the device's replies only at the 50 ms tick, as\n"
                      "older versions did, for a device that needs that pacing"},
          TakeFlag<TOptions, pbPaced>};
}

template <class TOptions>
COption<TOptions> HelpOption() {
  return {{.pszLong = "help",
           .chShort = 'h',
           .pszHelp = "show this text and exit",
           .answer = OptionAnswer::Help}};
}

// The updaters' --version, which names the firmware too.
template <class TOptions>
COption<TOptions> UpdaterVersionOption() {
  return {{.pszLong = "version",
           .chShort = 'V',
           .pszHelp = "show the program's and the firmware's version and exit",
           .answer = OptionAnswer::Version}};
}
