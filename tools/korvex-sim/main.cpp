// korvex-sim: the simulated Korvex on a new pseudo-terminal, for the updater
// to reach as a port given by path. The first line of stdout is the path of
// the terminal; the program then serves until SIGINT or SIGTERM and exits 0.
#include "platform/posix/stream_midi.h"
#include "protocol/firmware_image.h"
#include "protocol/update_sequence.h"
#include "res/texts.h"
#include "sim/korvex_sim.h"
#include "sim/sysex_deframer.h"
#include "tools/korvex-sim/sim_options.h"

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

int Serve(const CSimProgramOptions& options, int fdMaster, int fdSignal) {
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
  CSimProgramOptions options;
  const int nParsed = ReadSimOptions(argc, argv, options);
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
