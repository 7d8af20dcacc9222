// Helpers of the POSIX tests: a pty pair, whole reads and writes on a
// descriptor with a generous bound, and draining an input port's queue.
#pragma once

#include "midi/dx_midi_in.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Bound for anything a test waits for: far beyond what a loaded machine needs.
constexpr int WAIT_BOUND_MS = 20000;

// A pty: the test holds the master side; the port under test opens the slave
// path. The test also keeps the slave open, as korvex-sim does: otherwise the
// master sees a hang-up each time the port closes the slave.
struct CPtyPair {
  CPtyPair() {
    m_fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char szPath[256];
    if (m_fdMaster >= 0 && grantpt(m_fdMaster) == 0 && unlockpt(m_fdMaster) == 0 &&
        ptsname_r(m_fdMaster, szPath, sizeof szPath) == 0) {
      m_fdSlave = open(szPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (m_fdSlave >= 0)
        m_strSlave = szPath;
    }
  }
  ~CPtyPair() {
    CloseMaster();
    if (m_fdSlave >= 0)
      close(m_fdSlave);
  }
  void CloseMaster() {
    if (m_fdMaster >= 0)
      close(m_fdMaster);
    m_fdMaster = -1;
  }
  int m_fdMaster = -1;
  int m_fdSlave = -1;
  std::string m_strSlave;
};

// Writes every byte to a non-blocking descriptor; false on an error or when
// nothing moves within the bound.
inline bool WriteFully(int fd, const uint8_t* pData, size_t nCount) {
  while (nCount > 0) {
    const ssize_t n = write(fd, pData, nCount);
    if (n > 0) {
      pData += n;
      nCount -= size_t(n);
      continue;
    }
    pollfd pfd{fd, POLLOUT, 0};
    if (poll(&pfd, 1, WAIT_BOUND_MS) != 1)
      return false;
  }
  return true;
}

inline bool WriteFully(int fd, const std::vector<uint8_t>& bytes) {
  return WriteFully(fd, bytes.data(), bytes.size());
}

// Reads nCount bytes in reads of at most nChunk; fewer when the bound passes.
inline std::vector<uint8_t> ReadFully(int fd, size_t nCount, size_t nChunk) {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> chunk(nChunk);
  while (bytes.size() < nCount) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, WAIT_BOUND_MS) != 1)
      break;
    const ssize_t n = read(fd, chunk.data(), std::min(nChunk, nCount - bytes.size()));
    if (n > 0)
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      break;
  }
  return bytes;
}

// True when the descriptor has nothing to read now.
inline bool NothingToRead(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  return poll(&pfd, 1, 0) == 0;
}

// Takes the port's queued SysEx copies until they hold nBytes in all, or
// the bound passes.
inline std::vector<std::vector<uint8_t>> TakeSysEx(CDxMidiIn& midiIn, size_t nBytes) {
  std::vector<std::vector<uint8_t>> entries;
  size_t nHave = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_BOUND_MS);
  while (nHave < nBytes && std::chrono::steady_clock::now() < deadline) {
    uint32_t nLength = 0;
    const uint8_t* pData = midiIn.PeekSysEx(&nLength);
    if (!pData) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    entries.emplace_back(pData, pData + nLength);
    nHave += nLength;
    midiIn.PopSysEx();
  }
  return entries;
}

// A SysEx of nCount bytes whose data bytes change from offset to offset.
inline std::vector<uint8_t> PatternSysEx(size_t nCount) {
  std::vector<uint8_t> bytes(nCount);
  for (size_t i = 0; i < nCount; ++i)
    bytes[i] = uint8_t((i * 7 + i / 128) & 0x7F);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}
