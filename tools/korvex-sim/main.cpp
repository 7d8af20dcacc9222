// korvex-sim: the simulated Korvex on a new pseudo-terminal, for the updater
// to reach as a port given by path. The first line of stdout is the path of
// the terminal; the program then serves until SIGINT or SIGTERM and exits 0.
#include "app/option_parser.h"
#include "platform/posix/stream_midi.h"
#include "protocol/firmware_image.h"
#include "protocol/update_sequence.h"
#include "res/texts.h"
#include "sim/korvex_sim.h"
#include "sim/sysex_deframer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_SETUP = 1;

constexpr const char USAGE[] =
    "Usage: korvex-sim [options]\n"
    "Runs a simulated Korvex on a new pseudo-terminal. The first line printed\n"
    "is the terminal's path; the device then serves until SIGINT or SIGTERM.\n"
    "\n"
    "Device:\n"
    "  --model HEX                 model code in the identity reply (default 53)\n"
    "  --not-update-mode           answer erase, blocks and finish with status 11\n"
    "  --finish-status N           status of the reply to finish (default 0)\n"
    "Faults:\n"
    "  --silent KIND               ignore one kind of message: identity, erase,\n"
    "                              block or finish (may be repeated)\n"
    "  --silent-from N             fall silent from the N-th message received (0-based)\n"
    "  --refuse-block N[:K]        refuse block N (0-based) K times (default 1)\n"
    "  --refuse-status N           status of those refusals (default 4)\n"
    "  --corrupt-block N[:K]       take block N as corrupted K times (default 1)\n"
    "  --delay KIND:MS             answer a kind of message after MS milliseconds\n"
    "                              (may be repeated)\n"
    "  --realtime-every N          put a timing clock byte (F8) after every N bytes\n"
    "                              inside each message it sends\n"
    "  --junk HEX                  send these bytes before each message (e.g. 90403C)\n"
    "  --identity-request-after-block N\n"
    "                              send an identity request before the reply to block N\n"
    "  --block-request-after-block N\n"
    "                              send a block request before the reply to block N\n"
    "  --request-address HEX       address of that block request (default A0000)\n"
    "  --request-length N          length of that block request (default 0)\n"
    "Line and results:\n"
    "  --baud N                    pace the line both ways like an N-baud line: take in\n"
    "                              and send out N / 10 bytes a second (31250: 3,125);\n"
    "                              default unpaced\n"
    "  --flash-out FILE            write its flash window to FILE when an update finishes\n"
    "  --help, -h                  show this text and exit\n"
    "  --version, -V               show the program's version and exit\n"
    "\n"
    "An option's value follows it as the next argument or after \"=\".\n"
    "\n"
    "Exit status: 0 after SIGINT or SIGTERM, 1 when no pseudo-terminal can be\n"
    "made, 2 on wrong usage.\n";

struct COptions {
  CKorvexSimOptions m_sim;
  long m_nBaud = 0;
  std::string m_strFlashOut;
};

bool ParseNumber(const char* psz, int nBase, long nMin, long nMax, long& nValue) {
  if (!psz || !*psz)
    return false;
  char* pszEnd = nullptr;
  errno = 0;
  const long n = std::strtol(psz, &pszEnd, nBase);
  if (errno != 0 || *pszEnd != '\0' || n < nMin || n > nMax)
    return false;
  nValue = n;
  return true;
}

bool ParseKind(const std::string& strKind, int& nKind) {
  static const char* const KIND_NAMES[SIM_MSG_KINDS] = {"identity", "erase", "block", "finish"};
  for (int i = 0; i < SIM_MSG_KINDS; ++i) {
    if (strKind == KIND_NAMES[i]) {
      nKind = i;
      return true;
    }
  }
  return false;
}

// "N" or "N:K": block N of the image (0-based), K times.
bool ParseBlockFault(const char* psz, CSimBlockFault& fault) {
  if (!psz)
    return false;
  const std::string strArg = psz;
  const size_t nColon = strArg.find(':');
  long nBlock = 0;
  long nTimes = 1;
  constexpr long LAST_BLOCK = (long(IMAGE_SIZE) + BLOCK_LENGTH - 1) / BLOCK_LENGTH - 1;
  if (!ParseNumber(strArg.substr(0, nColon).c_str(), 10, 0, LAST_BLOCK, nBlock))
    return false;
  if (nColon != std::string::npos &&
      !ParseNumber(strArg.substr(nColon + 1).c_str(), 10, 1, 1000000, nTimes))
    return false;
  fault.m_nAddress = FLASH_BASE + uint32_t(nBlock) * uint32_t(BLOCK_LENGTH);
  fault.m_nTimes = int(nTimes);
  return true;
}

bool ParseHexBytes(const char* psz, std::vector<uint8_t>& bytes) {
  if (!psz)
    return false;
  const std::string strHex = psz;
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

enum OptionIndex {
  OPT_HELP,
  OPT_VERSION,
  OPT_NOT_UPDATE_MODE,
  OPT_MODEL,
  OPT_FINISH_STATUS,
  OPT_SILENT,
  OPT_SILENT_FROM,
  OPT_REFUSE_BLOCK,
  OPT_REFUSE_STATUS,
  OPT_CORRUPT_BLOCK,
  OPT_DELAY,
  OPT_REALTIME_EVERY,
  OPT_JUNK,
  OPT_IDENTITY_REQUEST_AFTER_BLOCK,
  OPT_BLOCK_REQUEST_AFTER_BLOCK,
  OPT_REQUEST_ADDRESS,
  OPT_REQUEST_LENGTH,
  OPT_BAUD,
  OPT_FLASH_OUT,
};

const std::vector<COptionForm> OPTION_FORMS = {
    {"help", 'h', false, false},
    {"version", 'V', false, false},
    {"not-update-mode", 0, false, false},
    {"model", 0, true, false},
    {"finish-status", 0, true, false},
    {"silent", 0, true, true},
    {"silent-from", 0, true, false},
    {"refuse-block", 0, true, false},
    {"refuse-status", 0, true, false},
    {"corrupt-block", 0, true, false},
    {"delay", 0, true, true},
    {"realtime-every", 0, true, false},
    {"junk", 0, true, false},
    {"identity-request-after-block", 0, true, false},
    {"block-request-after-block", 0, true, false},
    {"request-address", 0, true, false},
    {"request-length", 0, true, false},
    {"baud", 0, true, false},
    {"flash-out", 0, true, false},
};

int UsageError(const std::string& strMessage) {
  std::fprintf(stderr, "korvex-sim: %s\nTry 'korvex-sim --help'.\n", strMessage.c_str());
  return EXIT_USAGE;
}

// Parses the command line; -1 to go on, else the exit status.
int ParseOptions(int argc, char** argv, COptions& options) {
  std::vector<COptionUse> uses;
  std::string strError;
  if (!ParseCommandLine(argc, argv, OPTION_FORMS, uses, strError))
    return UsageError(strError);
  CKorvexSimOptions& sim = options.m_sim;
  for (const COptionUse& use : uses) {
    const char* pszValue = use.strValue.c_str();
    long n = 0;
    bool bOk = true;
    switch (use.nIndex) {
    case OPT_HELP:
      std::fputs(USAGE, stdout);
      return 0;
    case OPT_VERSION:
      std::printf("korvex-sim %s\nfirmware: %s\n", KORVEX_VERSION, TEXT_FIRMWARE_VERSION);
      return 0;
    case OPT_NOT_UPDATE_MODE:
      sim.m_bVersionUpMode = false;
      break;
    case OPT_MODEL:
      bOk = ParseNumber(pszValue, 16, 0, 0x7F, n);
      sim.m_byModel = uint8_t(n);
      break;
    case OPT_FINISH_STATUS:
      bOk = ParseNumber(pszValue, 10, 0, 0x7F, n);
      sim.m_byFinishStatus = uint8_t(n);
      break;
    case OPT_SILENT: {
      int nKind = 0;
      bOk = ParseKind(use.strValue, nKind);
      if (bOk)
        sim.m_abSilent[nKind] = true;
      break;
    }
    case OPT_SILENT_FROM:
      bOk = ParseNumber(pszValue, 10, 0, 1000000, n);
      sim.m_nSilentFrom = int(n);
      break;
    case OPT_REFUSE_BLOCK:
      bOk = ParseBlockFault(pszValue, sim.m_refuse);
      break;
    case OPT_REFUSE_STATUS:
      bOk = ParseNumber(pszValue, 10, 0, 0x7F, n);
      sim.m_byRefuseStatus = uint8_t(n);
      break;
    case OPT_CORRUPT_BLOCK:
      bOk = ParseBlockFault(pszValue, sim.m_corrupt);
      break;
    case OPT_DELAY: {
      const size_t nColon = use.strValue.find(':');
      int nKind = 0;
      bOk = nColon != std::string::npos && ParseKind(use.strValue.substr(0, nColon), nKind) &&
            ParseNumber(use.strValue.substr(nColon + 1).c_str(), 10, 0, 3600000, n);
      if (bOk)
        sim.m_anDelayMs[nKind] = uint32_t(n);
      break;
    }
    case OPT_REALTIME_EVERY:
      bOk = ParseNumber(pszValue, 10, 1, 1000000, n);
      sim.m_nRealTimeEvery = int(n);
      break;
    case OPT_JUNK:
      bOk = ParseHexBytes(pszValue, sim.m_junk);
      break;
    case OPT_IDENTITY_REQUEST_AFTER_BLOCK:
      bOk = ParseNumber(pszValue, 10, 0, 1000000, n);
      sim.m_nIdentityRequestAfterBlock = int(n);
      break;
    case OPT_BLOCK_REQUEST_AFTER_BLOCK:
      bOk = ParseNumber(pszValue, 10, 0, 1000000, n);
      sim.m_nBlockRequestAfterBlock = int(n);
      break;
    case OPT_REQUEST_ADDRESS:
      bOk = ParseNumber(pszValue, 16, 0, 0xFFFFFFFFL, n);
      sim.m_nRequestAddress = uint32_t(n);
      break;
    case OPT_REQUEST_LENGTH:
      bOk = ParseNumber(pszValue, 10, 0, 0x3FFF, n);
      sim.m_nRequestLength = uint32_t(n);
      break;
    case OPT_BAUD:
      bOk = ParseNumber(pszValue, 10, 10, 100000000, n);
      options.m_nBaud = n;
      break;
    case OPT_FLASH_OUT:
      bOk = !use.strValue.empty();
      options.m_strFlashOut = use.strValue;
      break;
    }
    if (!bOk)
      return UsageError(OptionName(OPTION_FORMS[size_t(use.nIndex)]) + " needs a valid value, not '" +
                        use.strValue + "' (see --help)");
  }
  return -1;
}

// The simulator's messages, in the order sent, each on the wire once due.
// Later messages wait for earlier ones, as on a cable.
class CPtyLink : public CKorvexLink {
public:
  struct CItem {
    Clock::time_point m_due;
    std::vector<uint8_t> m_bytes;
    size_t m_nSent = 0;
  };

  void Send(const uint8_t* pData, size_t nCount, uint32_t nDelayMs) override {
    m_queue.push_back(
        {Clock::now() + std::chrono::milliseconds(nDelayMs), {pData, pData + nCount}, 0});
  }

  std::deque<CItem> m_queue;
};

bool WriteFlash(const std::string& strPath, const std::vector<uint8_t>& flash) {
  FILE* pFile = std::fopen(strPath.c_str(), "wb");
  if (!pFile)
    return false;
  const bool bWritten = std::fwrite(flash.data(), 1, flash.size(), pFile) == flash.size();
  return std::fclose(pFile) == 0 && bWritten;
}

int Serve(const COptions& options, int fdMaster, int fdSignal) {
  CPtyLink link;
  CKorvexSim sim(link, options.m_sim);
  bool bFlashWritten = false;
  CSysExDeframer deframer([&](const uint8_t* pData, size_t nCount) {
    sim.Receive(pData, nCount);
    if (!sim.IsFinished()) {
      bFlashWritten = false;
    } else if (!bFlashWritten && !options.m_strFlashOut.empty()) {
      bFlashWritten = true;
      if (!WriteFlash(options.m_strFlashOut, sim.Flash()))
        std::fprintf(stderr, "korvex-sim: cannot write %s: %s\n", options.m_strFlashOut.c_str(),
                     std::strerror(errno));
    }
  });

  // Pacing: a byte may go once the line has carried the ones before it.
  const auto byteTime = options.m_nBaud > 0
                            ? std::chrono::nanoseconds(10 * 1000000000LL / options.m_nBaud)
                            : std::chrono::nanoseconds(0);
  // At most about 10 ms of the line per write, so that the pace stays even.
  const size_t nChunk =
      options.m_nBaud > 0 ? std::max<size_t>(1, size_t(options.m_nBaud / 10 / 100)) : 4096;
  Clock::time_point lineFree = Clock::now();
  // The program's bytes arrive no faster than the line carries them: they
  // wait in the pty, and a writer that fills it waits as on a real line.
  Clock::time_point inFree = lineFree;
  bool bBlocked = false; // the pty took no more bytes: wait until it does

  uint8_t abyData[4096];
  for (;;) {
    const Clock::time_point now = Clock::now();
    const auto MsUntil = [now](Clock::time_point next) {
      return next <= now ? 0
                         : int(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
    };
    int nTimeoutMs = -1;
    if (!link.m_queue.empty() && !bBlocked)
      nTimeoutMs = MsUntil(std::max(link.m_queue.front().m_due, lineFree));
    const bool bReadDue = now >= inFree;
    if (!bReadDue)
      nTimeoutMs = nTimeoutMs < 0 ? MsUntil(inFree) : std::min(nTimeoutMs, MsUntil(inFree));
    pollfd fds[2] = {
        {fdMaster, short((bReadDue ? POLLIN : 0) | (bBlocked ? POLLOUT : 0)), 0},
        {fdSignal, POLLIN, 0}};
    if (poll(fds, 2, nTimeoutMs) < 0) {
      if (errno == EINTR)
        continue;
      std::perror("korvex-sim: poll");
      return EXIT_SETUP;
    }
    if (fds[1].revents != 0)
      return 0; // SIGINT or SIGTERM
    if (fds[0].revents & POLLOUT)
      bBlocked = false;
    if (fds[0].revents & POLLIN) {
      // A chunk, and what the line has carried meanwhile when this read is
      // late by up to a chunk's time (an idle line carried nothing).
      size_t nAllowed = sizeof abyData;
      if (byteTime.count() > 0) {
        const Clock::time_point at = Clock::now();
        inFree = std::max(inFree, at - byteTime * long(nChunk));
        nAllowed = std::min(nAllowed, nChunk + size_t((at - inFree) / byteTime));
      }
      const ssize_t nRead = read(fdMaster, abyData, nAllowed);
      if (nRead > 0) {
        deframer.Feed(abyData, size_t(nRead));
        // A short read found the line idle: its bytes began just now.
        inFree = (size_t(nRead) < nAllowed ? Clock::now() : inFree) + byteTime * nRead;
      }
    }
    while (!link.m_queue.empty() && !bBlocked) {
      CPtyLink::CItem& item = link.m_queue.front();
      const Clock::time_point at = Clock::now();
      if (at < item.m_due || at < lineFree)
        break;
      const size_t nCount = std::min(nChunk, item.m_bytes.size() - item.m_nSent);
      const ssize_t nWritten = write(fdMaster, item.m_bytes.data() + item.m_nSent, nCount);
      if (nWritten < 0) {
        if (errno == EAGAIN)
          bBlocked = true;
        else if (errno != EINTR)
          link.m_queue.pop_front(); // the line refuses it: the message is lost
        continue;
      }
      item.m_nSent += size_t(nWritten);
      lineFree = std::max(lineFree, at) + byteTime * nWritten;
      if (item.m_nSent == item.m_bytes.size())
        link.m_queue.pop_front();
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  COptions options;
  const int nParsed = ParseOptions(argc, argv, options);
  if (nParsed >= 0)
    return nParsed;

  // The signals arrive as readable bytes of a descriptor, in the one loop.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  const int fdSignal = sigprocmask(SIG_BLOCK, &signals, nullptr) == 0
                           ? signalfd(-1, &signals, SFD_CLOEXEC)
                           : -1;
  if (fdSignal < 0) {
    std::perror("korvex-sim: signals");
    return EXIT_SETUP;
  }
  // A peer that vanishes must not end the program through a write.
  signal(SIGPIPE, SIG_IGN);

  int fdMaster = -1;
  int fdSlave = -1;
  std::string strPath;
  if (!OpenMidiPty(fdMaster, fdSlave, strPath)) {
    std::perror("korvex-sim: cannot make a pseudo-terminal");
    return EXIT_SETUP;
  }
  std::printf("%s\n", strPath.c_str());
  std::fflush(stdout);
  const int nStatus = Serve(options, fdMaster, fdSignal);
  close(fdSlave);
  close(fdMaster);
  close(fdSignal);
  return nStatus;
}
