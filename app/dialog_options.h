// The command line of the dialogs (korvex-updater, Qt and Windows alike).
#pragma once

#include <string>
#include <vector>

struct CDialogOptions {
  bool bSimulate = false;
  std::vector<std::string> portPaths; // each joins both lists
};

enum class DialogCommand { Run, Help, Version, Usage };

extern const char DIALOG_USAGE[];

// Reads the options; Usage with strError set when the line is wrong.
DialogCommand ParseDialogOptions(int argc, const char* const* argv, CDialogOptions& options,
                                 std::string& strError);
