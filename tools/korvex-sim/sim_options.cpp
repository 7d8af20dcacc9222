/*
 * Turns the command line of korvex-sim into a CSimProgramOptions, or answers it with help, version
 * or an error. ReadSimOptions hands the arguments to ReadCommandLine together with the OPTIONS
 * table, whose entries each pair an option's description with the code that stores its value.
 * Those handlers share the small parsers at the top, which return false for a value they do not
 * accept. The help text is built from the same table, so an entry added there is parsed and
 * documented together.
 */
#include "tools/korvex-sim/sim_options.h"

#include "cli/common_options.h"
#include "cli/option_table.h"
#include "protocol/firmware_image.h"
#include "protocol/update_sequence.h"
#include "res/texts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using O = CSimProgramOptions;

// Accepts text only if the whole of it is a number in nBase within [nMin, nMax]; nValue keeps its
// old content on failure. Empty text is refused first, because strtol would return 0 for it with
// the end pointer on the terminator, just like a valid number.
bool ParseNumber(const char* psz, int nBase, long nMin, long nMax, long& nValue) {
  if (!psz || !*psz)
    return false;
  char* pszEnd = nullptr;
  // strtol sets errno when the value overflows but does not clear it on success, so an older error
  // would otherwise reject a good number.
  errno = 0;
  const long n = std::strtol(psz, &pszEnd, nBase);
  // A leftover character means trailing text: "12x" stops at the x and is refused, and "abc" stops
  // at its first letter.
  if (errno != 0 || *pszEnd != '\0' || n < nMin || n > nMax)
    return false;
  nValue = n;
  return true;
}

// A number within [nMin, nMax] into a field of the device's options.
template <class TField>
bool TakeNumber(const std::string& strValue, int nBase, long nMin, long nMax, TField& field) {
  long n = 0;
  if (!ParseNumber(strValue.c_str(), nBase, nMin, nMax, n))
    return false;
  // The cast does not check anything, so the caller's nMin and nMax must fit the field's type.
  field = TField(n);
  return true;
}

// "N": the N-th data block received, counted from 1; kept as its index.
bool TakeReceivedBlock(const std::string& strValue, int& nIndex) {
  long n = 0;
  if (!ParseNumber(strValue.c_str(), 10, 1, 1000000, n))
    return false;
  nIndex = int(n - 1);
  return true;
}

bool ParseKind(const std::string& strKind, int& nKind) {
  // The position of a name is the index used for m_abSilent and m_anDelayMs, so the order here
  // must follow the SIM_MSG_ constants.
  static const char* const KIND_NAMES[SIM_MSG_KINDS] = {"identity", "erase", "block", "finish"};
  for (int i = 0; i < SIM_MSG_KINDS; ++i) {
    if (strKind == KIND_NAMES[i]) {
      nKind = i;
      return true;
    }
  }
  return false;
}

// "N" or "N:K": block N of the image (counted from 1, as korvex-update
// counts them), K times.
bool ParseBlockFault(const std::string& strArg, CSimBlockFault& fault) {
  const size_t nColon = strArg.find(':');
  long nBlock = 0;
  long nTimes = 1;
  // Rounds up, so that a shorter last block counts too. The help texts below spell the result out
  // as 36 and do not follow a change of these constants.
  constexpr long BLOCKS = (long(IMAGE_SIZE) + BLOCK_LENGTH - 1) / BLOCK_LENGTH;
  // Without a colon nColon is npos and substr takes the whole text. "5:" is refused below, since
  // the count after the colon is empty.
  if (!ParseNumber(strArg.substr(0, nColon).c_str(), 10, 1, BLOCKS, nBlock))
    return false;
  if (nColon != std::string::npos &&
      !ParseNumber(strArg.substr(nColon + 1).c_str(), 10, 1, 1000000, nTimes))
    return false;
  // Written only once both parts are valid. "3:2" gives FLASH_BASE plus two block lengths, and a
  // count of 2.
  fault.m_nAddress = FLASH_BASE + uint32_t(nBlock - 1) * uint32_t(BLOCK_LENGTH);
  fault.m_nTimes = int(nTimes);
  return true;
}

// Takes two digits per byte, so "90403C" becomes 90, 40, 3C and an odd number of digits is
// refused. The vector is cleared first, so the bytes replace earlier ones; after a refusal it may
// hold the pairs read so far.
bool ParseHexBytes(const std::string& strHex, std::vector<uint8_t>& bytes) {
  if (strHex.empty() || strHex.size() % 2 != 0)
    return false;
  bytes.clear();
  for (size_t i = 0; i < strHex.size(); i += 2) {
    long nByte = 0;
    if (!ParseNumber(strHex.substr(i, 2).c_str(), 16, 0, 0xFF, nByte))
      return false;
    bytes.push_back(uint8_t(nByte));
  }
  return true;
}

// Each handler gets the options, the option's value and an error string, and returns whether the
// value was accepted. A heading is given only on the first entry of its group.
const COptionTable<O> OPTIONS = {
    {{.pszLong = "model",
      .pszValue = "HEX",
      .pszHelp = "model code in the identity reply, in hexadecimal\n(default 0x53)",
      .pszHeading = "Device"},
     [](O& o, const std::string& v, std::string&) {
       // The limit is 7F because data bytes inside a MIDI message keep their top bit clear; the
       // status options below have the same limit.
       return TakeNumber(v, 16, 0, 0x7F, o.m_sim.m_byModel);
     }},
    {{.pszLong = "not-update-mode", .pszHelp = "answer erase, blocks and finish with status 11"},
     [](O& o, const std::string&, std::string&) {
       o.m_sim.m_bVersionUpMode = false;
       return true;
     }},
    {{.pszLong = "finish-status",
      .pszValue = "N",
      .pszHelp = "status of the reply to finish (default 0)"},
     [](O& o, const std::string& v, std::string&) {
       return TakeNumber(v, 10, 0, 0x7F, o.m_sim.m_byFinishStatus);
     }},
    {{.pszLong = "silent",
      .pszValue = "KIND",
      .bRepeatable = true,
      .pszHelp = "ignore one kind of message: identity, erase,\n"
                 "block or finish (may be repeated)",
      .pszHeading = "Faults"},
     [](O& o, const std::string& v, std::string&) {
       int nKind = 0;
       if (!ParseKind(v, nKind))
         return false;
       // Sets the flag of this kind alone, so repeated options add up.
       o.m_sim.m_abSilent[nKind] = true;
       return true;
     }},
    {{.pszLong = "silent-from",
      .pszValue = "N",
      .pszHelp = "fall silent from the N-th message received (0-based)"},
     [](O& o, const std::string& v, std::string&) {
       return TakeNumber(v, 10, 0, 1000000, o.m_sim.m_nSilentFrom);
     }},
    {{.pszLong = "refuse-block",
      .pszValue = "N[:K]",
      .pszHelp = "refuse block N (1 to 36) K times (default 1)"},
     [](O& o, const std::string& v, std::string&) { return ParseBlockFault(v, o.m_sim.m_refuse); }},
    {{.pszLong = "refuse-status",
      .pszValue = "N",
      .pszHelp = "status of those refusals (default 4)"},
     [](O& o, const std::string& v, std::string&) {
       return TakeNumber(v, 10, 0, 0x7F, o.m_sim.m_byRefuseStatus);
     }},
    {{.pszLong = "corrupt-block",
      .pszValue = "N[:K]",
      .pszHelp = "take block N (1 to 36) as corrupted K times (default 1)"},
     [](O& o, const std::string& v, std::string&) { return ParseBlockFault(v, o.m_sim.m_corrupt); }},
    {{.pszLong = "delay",
      .pszValue = "KIND:MS",
      .bRepeatable = true,
      .pszHelp = "answer a kind of message after MS milliseconds\n"
                 "(may be repeated)"},
     [](O& o, const std::string& v, std::string&) {
       const size_t nColon = v.find(':');
       int nKind = 0;
       // The order matters: ParseKind must have set nKind before it is used as an index.
       // "erase:500" stores 500 under erase; the longest delay is one hour.
       return nColon != std::string::npos && ParseKind(v.substr(0, nColon), nKind) &&
              TakeNumber(v.substr(nColon + 1), 10, 0, 3600000, o.m_sim.m_anDelayMs[nKind]);
     }},
    {{.pszLong = "realtime-every",
      .pszValue = "N",
      .pszHelp = "put a timing clock byte (F8) after every N bytes\n"
                 "inside each message it sends"},
     [](O& o, const std::string& v, std::string&) {
       return TakeNumber(v, 10, 1, 1000000, o.m_sim.m_nRealTimeEvery);
     }},
    {{.pszLong = "junk",
      .pszValue = "HEX",
      .pszHelp = "send these bytes before each message (e.g. 90403C)"},
     [](O& o, const std::string& v, std::string&) { return ParseHexBytes(v, o.m_sim.m_junk); }},
    {{.pszLong = "identity-request-after-block",
      .pszValue = "N",
      .pszHelp = "send an identity request before the reply to the\nN-th block received (counted from 1)"},
     [](O& o, const std::string& v, std::string&) {
       // Stored counted from 0, unlike the option: "1" becomes index 0.
       return TakeReceivedBlock(v, o.m_sim.m_nIdentityRequestAfterBlock);
     }},
    {{.pszLong = "block-request-after-block",
      .pszValue = "N",
      .pszHelp = "send a block request before the reply to the N-th\nblock received (counted from 1)"},
     [](O& o, const std::string& v, std::string&) {
       return TakeReceivedBlock(v, o.m_sim.m_nBlockRequestAfterBlock);
     }},
    {{.pszLong = "request-address",
      .pszValue = "HEX",
      .pszHelp = "address of that block request (default A0000)"},
     [](O& o, const std::string& v, std::string&) {
       return TakeNumber(v, 16, 0, 0xFFFFFFFFL, o.m_sim.m_nRequestAddress);
     }},
    {{.pszLong = "request-length",
      .pszValue = "N",
      .pszHelp = "length of that block request (default 0)"},
     [](O& o, const std::string& v, std::string&) {
       return TakeNumber(v, 10, 0, 0x3FFF, o.m_sim.m_nRequestLength);
     }},
    {{.pszLong = "baud",
      .pszValue = "N",
      .pszHelp = "pace the line both ways like an N-baud line: take in\n"
                 "and send out N / 10 bytes a second (31250: 3,125);\n"
                 "default unpaced",
      .pszHeading = "Line and results"},
     [](O& o, const std::string& v, std::string&) {
       // Ten bits go over a serial line for each byte, with its start and stop bits, so 10 baud is
       // the lowest rate that still gives one byte a second.
       return TakeNumber(v, 10, 10, 100000000, o.m_nBaud);
     }},
    {{.pszLong = "device",
      .pszValue = "PORT",
      .pszHelp = "serve on this MIDI port instead of a new pseudo-terminal:\n"
                 "a raw MIDI device or a tty by path, or an ALSA port\n"
                 "(hw:1,0,0); its name is the first line printed"},
     [](O& o, const std::string& v, std::string&) {
       // An empty name is refused because main takes an empty m_strDevice to mean that no port was
       // given and makes a pseudo-terminal.
       o.m_strDevice = v;
       return !v.empty();
     }},
    {{.pszLong = "flash-out",
      .pszValue = "FILE",
      .pszHelp = "write its flash window to FILE when an update finishes"},
     TakeFileName<O, &O::m_strFlashOut>},
    HelpOption<O>(),
    {{.pszLong = "version", .chShort = 'V', .pszHelp = "show the program's version and exit",
      .answer = OptionAnswer::Version}},
};

std::string Usage() {
  return "Usage: korvex-sim [options]\n"
         "Runs a simulated Korvex on a new pseudo-terminal (or the port given with\n"
         "--device). The first line printed is the terminal's path (or the port's);\n"
         "the device then serves until SIGINT or SIGTERM.\n"
         "\n" +
         OptionsHelp(FormsOf(OPTIONS), 30) +
         "\n"
         "An option's value follows it as the next argument or after \"=\".\n"
         "\n"
         "Exit status: 0 after SIGINT or SIGTERM, 1 when no pseudo-terminal can be\n"
         "made or the port given with --device cannot be opened or went away, 2 on\n"
         "wrong usage.\n";
}

} // namespace

// Returns -1 when the program should run; a result of 0 or more is the exit status, which main
// returns at once. Help and version go to stdout with status 0, a usage error goes to stderr with
// EXIT_USAGE.
int ReadSimOptions(int argc, const char* const* argv, CSimProgramOptions& options) {
  std::string strError;
  switch (ReadCommandLine(argc, argv, OPTIONS, options, strError)) {
  case OptionAnswer::Help:
    std::fputs(Usage().c_str(), stdout);
    return 0;
  case OptionAnswer::Version:
    std::printf("korvex-sim %s\nfirmware: %s\n", KORVEX_VERSION, TEXT_FIRMWARE_VERSION);
    return 0;
  case OptionAnswer::Usage:
    std::fprintf(stderr, "korvex-sim: %s\nTry 'korvex-sim --help'.\n", strError.c_str());
    return EXIT_USAGE;
  case OptionAnswer::Run:
    break;
  }
  return -1;
}
