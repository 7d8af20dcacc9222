#include "sim/korvex_line.h"

#include "sim/sysex_deframer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>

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

} // namespace

bool ServeKorvexLine(int fdLine, int fdStop, const CKorvexSimOptions& options, long nBaud,
                     const std::function<void(const std::vector<uint8_t>& flash)>& onFinished) {
  CPtyLink link;
  CKorvexSim sim(link, options);
  bool bFlashWritten = false;
  CSysExDeframer deframer([&](const uint8_t* pData, size_t nCount) {
    sim.Receive(pData, nCount);
    if (!sim.IsFinished()) {
      bFlashWritten = false;
    } else if (!bFlashWritten) {
      bFlashWritten = true;
      onFinished(sim.Flash());
    }
  });

  // Pacing: a byte is on the far side once the line has carried it, never
  // sooner, and an idle line carries nothing ahead.
  const auto byteTime = nBaud > 0
                            ? std::chrono::nanoseconds(10 * 1000000000LL / nBaud)
                            : std::chrono::nanoseconds(0);
  // At most about 10 ms of the line per read or write, so that the pace
  // stays even.
  const size_t nChunk =
      nBaud > 0 ? std::max<size_t>(1, size_t(nBaud / 10 / 100)) : 4096;
  // Our messages: each piece is written once the line has carried it, so
  // when the line has carried what was written so far.
  Clock::time_point lineFree = Clock::now();
  // The program's bytes arrive no faster than the line carries them: they
  // wait in the pty, and a writer that fills it waits as on a real line. A
  // burst begins when bytes are first seen on the idle line, and its n-th
  // byte is taken n byte times later.
  Clock::time_point inFree = lineFree; // the next read is due
  Clock::time_point burstStart;
  size_t nBurstBytes = 0;
  bool bBurst = false;
  bool bBlocked = false; // the pty took no more bytes: wait until it does
  // When the next piece of the first message will have crossed the line.
  const auto PieceCarried = [&](const CPtyLink::CItem& item) {
    const size_t nCount = std::min(nChunk, item.m_bytes.size() - item.m_nSent);
    return std::max(item.m_due, lineFree) + byteTime * long(nCount);
  };

  uint8_t abyData[4096];
  for (;;) {
    const Clock::time_point now = Clock::now();
    const auto MsUntil = [now](Clock::time_point next) {
      return next <= now ? 0
                         : int(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
    };
    int nTimeoutMs = -1;
    if (!link.m_queue.empty() && !bBlocked)
      nTimeoutMs = MsUntil(PieceCarried(link.m_queue.front()));
    const bool bReadDue = now >= inFree;
    if (!bReadDue)
      nTimeoutMs = nTimeoutMs < 0 ? MsUntil(inFree) : std::min(nTimeoutMs, MsUntil(inFree));
    pollfd fds[2] = {
        {fdLine, short((bReadDue ? POLLIN : 0) | (bBlocked ? POLLOUT : 0)), 0},
        {fdStop, POLLIN, 0}};
    if (poll(fds, 2, nTimeoutMs) < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (fds[1].revents != 0)
      return true;
    // A port that has gone (a device unplugged) would report itself for ever.
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) && !(fds[0].revents & POLLIN)) {
      errno = ENODEV;
      return false;
    }
    if (fds[0].revents & POLLOUT)
      bBlocked = false;
    if (fds[0].revents & POLLIN) {
      // What the line has carried of the burst and not yet been taken.
      size_t nAllowed = sizeof abyData;
      if (byteTime.count() > 0) {
        const Clock::time_point at = Clock::now();
        if (!bBurst) {
          bBurst = true;
          burstStart = at;
          nBurstBytes = 0;
        }
        const size_t nCarried = size_t((at - burstStart) / byteTime);
        nAllowed = std::min(nAllowed, nCarried > nBurstBytes ? nCarried - nBurstBytes : 0);
      }
      const ssize_t nRead = nAllowed > 0 ? read(fdLine, abyData, nAllowed) : 0;
      if (nRead > 0) {
        deframer.Feed(abyData, size_t(nRead));
      } else if (nAllowed > 0 && nRead == 0) {
        errno = ENODEV; // a terminal hung up
        return false;
      } else if (nRead < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      }
      if (byteTime.count() > 0) {
        const size_t nTaken = size_t(std::max<ssize_t>(nRead, 0));
        nBurstBytes += nTaken;
        // An empty pty: the line is idle until bytes come again; else the
        // next read is due once another chunk has crossed.
        pollfd waiting = {fdLine, POLLIN, 0};
        bBurst = nTaken == nAllowed && poll(&waiting, 1, 0) == 1;
        inFree = bBurst ? burstStart + byteTime * long(nBurstBytes + nChunk) : Clock::now();
      }
    }
    while (!link.m_queue.empty() && !bBlocked) {
      CPtyLink::CItem& item = link.m_queue.front();
      const Clock::time_point carried = PieceCarried(item);
      if (Clock::now() < carried)
        break;
      const size_t nCount = std::min(nChunk, item.m_bytes.size() - item.m_nSent);
      const ssize_t nWritten = write(fdLine, item.m_bytes.data() + item.m_nSent, nCount);
      if (nWritten < 0) {
        if (errno == EAGAIN)
          bBlocked = true;
        else if (errno != EINTR)
          link.m_queue.pop_front(); // the line refuses it: the message is lost
        continue;
      }
      item.m_nSent += size_t(nWritten);
      // A piece the pty took only in part: the rest follows on the line.
      lineFree = carried - byteTime * long(nCount - size_t(nWritten));
      if (item.m_nSent == item.m_bytes.size())
        link.m_queue.pop_front();
    }
  }
}
