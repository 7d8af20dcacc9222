// korvex-update's command line: its options and its --help.
#pragma once

#include "protocol/update_sequence.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CUpdateOptions {
  bool bList = false;
  bool bSimulate = false;
  bool bIdentify = false;
  bool bYes = false;
  bool bQuiet = false;
  bool bJson = false;
  bool bAll = false; // every Korvex connected, each by an update of its own
  bool bPaced = false;
  std::string strIn;
  std::string strOut;
  // The option that named each, as errors name it.
  const char* pszInOption = "--in";
  const char* pszOutOption = "--out";
  std::string strTrace;
  std::string strFirmware; // --firmware FILE; empty: the built-in image
  std::vector<std::string> portPaths; // each --port, in order
  uint32_t nTimeLimitMs = UpdateTiming().nReplyTimeoutMs;
  uint32_t nEraseTimeLimitMs = UpdateTiming().nEraseTimeoutMs;
};

// The text of --help.
std::string UpdateUsage();

// Reads the command line; -1 to go on, else the exit status (after --help,
// --version or the usage error).
int ReadUpdateOptions(int argc, const char* const* argv, CUpdateOptions& options);

// The time limits and the pace the options give an update.
UpdateTiming TimingOf(const CUpdateOptions& options);

// Says what is wrong with the command line; EXIT_USAGE.
int UsageError(const std::string& strMessage);

// Writes the text to the stream at once, outside the output's writer (what
// is said before it starts); a Windows console shows its UTF-8 too.
void PrintNow(std::FILE* pStream, const std::string& strText);
