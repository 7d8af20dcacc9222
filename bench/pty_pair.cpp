/*
 * Opens a pty and a wake pipe, then starts a thread that polls both: bytes on the master are
 * dropped, a byte on the pipe ends it. The destructor joins the thread before closing the
 * descriptors it polls.
 */
#include "bench/pty_pair.h"

#include "platform/posix/stream_midi.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

CDrainedPty::CDrainedPty(size_t nSlowBytesPerMs) : m_nSlowBytesPerMs(nSlowBytesPerMs) {
  if (!OpenMidiPty(m_fdMaster, m_fdSlave, m_strPath) || pipe2(m_anWake, O_CLOEXEC) != 0)
    return;
  m_bOpen = m_thread.Start(&DrainProc, this);
}

CDrainedPty::~CDrainedPty() {
  if (m_bOpen) {
    const char byQuit = 0;
    (void)!write(m_anWake[1], &byQuit, 1);
    m_thread.Join();
  }
  // After a failed open some may still be -1.
  for (int fd : {m_anWake[0], m_anWake[1], m_fdSlave, m_fdMaster})
    if (fd >= 0)
      close(fd);
}

unsigned CDrainedPty::DrainProc(void* pParam) {
  auto* pPty = static_cast<CDrainedPty*>(pParam);
  unsigned char abyData[65536];
  for (;;) {
    pollfd fds[2] = {{pPty->m_fdMaster, POLLIN, 0}, {pPty->m_anWake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0)
      continue;
    if (fds[1].revents)
      return 0;
    if (!(fds[0].revents & POLLIN))
      continue;
    // At 512, each pass reads at most 512 bytes, then sleeps 1 ms.
    const size_t nSlow = pPty->m_nSlowBytesPerMs;
    (void)!read(pPty->m_fdMaster, abyData, nSlow ? std::min(nSlow, sizeof abyData) : sizeof abyData);
    if (nSlow)
      usleep(1000);
  }
}
