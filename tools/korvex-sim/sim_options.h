// korvex-sim's command line: its options and its --help.
#pragma once

#include "sim/korvex_sim.h"

#include <string>

constexpr int EXIT_SETUP = 1;
constexpr int EXIT_USAGE = 2;

struct CSimProgramOptions {
  CKorvexSimOptions m_sim;
  long m_nBaud = 0;
  std::string m_strFlashOut;
  std::string m_strDevice; // the port to serve on; empty: a new pseudo-terminal
};

// Reads the command line; -1 to go on, else the exit status (after --help,
// --version or the usage error).
int ReadSimOptions(int argc, const char* const* argv, CSimProgramOptions& options);
