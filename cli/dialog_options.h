// The command line of the dialogs (korvex-updater, Qt and Windows alike).
#pragma once

#include "cli/option_table.h"

#include <string>
#include <vector>

struct CDialogOptions {
  bool bSimulate = false;
  std::vector<std::string> portPaths; // each joins both lists (not on Windows)
  std::string strFirmware;            // --firmware FILE; empty: the built-in image
  bool bPaced = false; // the device's replies read only at the poll period's tick
};

// The text of --help.
std::string DialogUsage();

// Reads the options; Usage with strError set when the line is wrong.
OptionAnswer ParseDialogOptions(int argc, const char* const* argv, CDialogOptions& options,
                                std::string& strError);
