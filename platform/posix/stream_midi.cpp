#include "platform/posix/stream_midi.h"

#include "platform/posix/device_holds.h"
#include "platform/posix/system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

// The settings of each terminal this process has open, as they were found,
// kept from its first open to its last close. The settings belong to the
// terminal, not to one descriptor: an output opened and closed for every
// message while the input holds the same terminal must not put them back
// under the input's feet.
class CFoundTerminalModes {
public:
  // Saves the terminal's settings if this is its first open here; false
  // when they cannot be read.
  bool Hold(int fd, dev_t nDevice) {
    return m_holds.Hold(nDevice, [fd](termios& mode) {
             return tcgetattr(fd, &mode) == 0 ? 0 : -errno;
           }) == 0;
  }
  // Puts the settings back at the terminal's last close here, before fd closes.
  void Release(int fd, dev_t nDevice) {
    // A terminal that went away takes its settings with it: nothing to do.
    m_holds.Release(nDevice, [fd](termios& mode) { tcsetattr(fd, TCSANOW, &mode); });
  }

private:
  CDeviceHolds<termios> m_holds;
};

CFoundTerminalModes& FoundTerminalModes() {
  static CFoundTerminalModes s_modes;
  return s_modes;
}

// A port on a file descriptor, opened non-blocking.
class CFdChannel : public CMidiByteChannel {
public:
  ~CFdChannel() override { Close(); }

  int Open(const std::string& strKey, bool bInput, CPortHold& hold) override {
    // Non-blocking: a serial line without carrier must not hold the open.
    const int fd = open(strKey.c_str(),
                        (bInput ? O_RDONLY : O_WRONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return -errno;
    // Only devices: a regular file or a folder is no port, and a FIFO whose
    // reader went away would end the program with SIGPIPE.
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
      close(fd);
      return -ENODEV;
    }
    // One updater per port: held by what was opened, so that a path made
    // to name another device after it was looked at cannot slip past the
    // lock; nothing of the device is touched before.
    const bool bTaken = !hold.IsHeld();
    if (!bTaken && hold.Device() != info.st_rdev) {
      close(fd);
      return -ENODEV;
    }
    if (bTaken) {
      if (const int nHeld = hold.Take(info.st_rdev); nHeld != 0) {
        close(fd);
        return nHeld;
      }
    }
    const int nSetUp = SetUp(fd, info.st_rdev, bInput);
    if (nSetUp != 0) {
      close(fd);
      if (bTaken)
        hold.Release();
    }
    return nSetUp;
  }
  // Puts a terminal in raw mode and keeps the descriptor: 0, or -errno
  // (the caller closes it then).
  int SetUp(int fd, dev_t nDevice, bool bInput) {
    const bool bTty = isatty(fd) != 0;
    // On a terminal in its usual mode the line discipline would echo, edit
    // and translate bytes and take 0x11, 0x13 and 0x03 for itself. The
    // terminal is given back as it was found.
    if (bTty && !FoundTerminalModes().Hold(fd, nDevice))
      return -errno;
    if (bTty && !SetMidiRawMode(fd)) {
      const int nError = -errno;
      FoundTerminalModes().Release(fd, nDevice);
      return nError;
    }
    // What the line holds from before this open (a reply to a program that
    // has gone) answers nothing the new reader will ask.
    if (bTty && bInput)
      tcflush(fd, TCIFLUSH);
    m_fd = fd;
    m_bTty = bTty;
    m_nDevice = nDevice;
    return 0;
  }
  void Close() override {
    if (m_fd < 0)
      return;
    if (m_bTty)
      FoundTerminalModes().Release(m_fd, m_nDevice);
    close(m_fd);
    m_fd = -1;
  }
  size_t PollFds(short nEvents, pollfd* pFds) override {
    pFds[0] = {m_fd, nEvents, 0};
    return 1;
  }
  short Revents(pollfd* pFds, size_t nCount) override { return nCount > 0 ? pFds[0].revents : 0; }
  ssize_t Read(uint8_t* pData, size_t nCount) override {
    const ssize_t nRead = read(m_fd, pData, nCount);
    return nRead < 0 ? -errno : nRead;
  }
  ssize_t Write(const uint8_t* pData, size_t nCount) override {
    const ssize_t nWritten = write(m_fd, pData, nCount);
    return nWritten < 0 ? -errno : nWritten;
  }
  // A terminal's bytes leave at its line's pace: tcdrain ends.
  int Drain(uint32_t, int) override {
    if (!m_bTty)
      return 0;
    while (tcdrain(m_fd) != 0) {
      if (errno != EINTR)
        return -errno;
    }
    return 0;
  }

private:
  int m_fd = -1;
  bool m_bTty = false;
  dev_t m_nDevice = 0;
};

} // namespace

bool SetMidiRawMode(int fd) {
  termios mode;
  if (tcgetattr(fd, &mode) != 0)
    return false;
  cfmakeraw(&mode);
  mode.c_iflag &= ~(IXOFF | IXANY);
  mode.c_cflag &= ~(CRTSCTS | HUPCL);
  mode.c_cflag |= CLOCAL | CREAD;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &mode) == 0;
}

int CStreamMidiBackend::AddPort(const std::string& strPath) {
  std::lock_guard<std::mutex> guard(m_pathLock);
  for (size_t i = 0; i < m_paths.size(); ++i)
    if (m_paths[i] == strPath)
      return int(i);
  m_paths.push_back(strPath);
  return int(m_paths.size()) - 1;
}

int CStreamMidiBackend::InGetNumDevs() {
  std::lock_guard<std::mutex> guard(m_pathLock);
  return int(m_paths.size());
}

std::string CStreamMidiBackend::InGetDevName(int nDeviceId) { return DeviceKey(nDeviceId, true); }

bool IsPseudoTerminal(const std::string& strPath) {
  struct stat info;
  return stat(strPath.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
         IsPseudoTerminalNode(strPath.c_str());
}

bool CStreamMidiBackend::MayBeRealDevice(int nDeviceId) {
  // Anything but a pty may be a device's line (a serial tty, a raw MIDI
  // device), also a path that names nothing yet: a device plugged in later
  // appears there.
  return !IsPseudoTerminal(DeviceKey(nDeviceId, true));
}

bool CStreamMidiBackend::InMayBeRealDevice(int nDeviceId) { return MayBeRealDevice(nDeviceId); }

int CStreamMidiBackend::OutGetNumDevs() { return InGetNumDevs(); }

std::string CStreamMidiBackend::OutGetDevName(int nDeviceId) { return DeviceKey(nDeviceId, false); }

bool CStreamMidiBackend::OutMayBeRealDevice(int nDeviceId) { return MayBeRealDevice(nDeviceId); }

const std::string* CStreamMidiBackend::Path(int nDeviceId) const {
  return nDeviceId >= 0 && size_t(nDeviceId) < m_paths.size() ? &m_paths[size_t(nDeviceId)]
                                                               : nullptr;
}

std::string CStreamMidiBackend::DeviceKey(int nDeviceId, bool) {
  std::lock_guard<std::mutex> guard(m_pathLock);
  const std::string* pPath = Path(nDeviceId);
  return pPath ? *pPath : std::string();
}

bool CStreamMidiBackend::IsDeviceKey(int nDeviceId, bool, const std::string& strKey) {
  std::lock_guard<std::mutex> guard(m_pathLock);
  const std::string* pPath = Path(nDeviceId);
  return pPath && *pPath == strKey;
}

std::unique_ptr<CMidiByteChannel> CStreamMidiBackend::NewChannel() {
  return std::unique_ptr<CMidiByteChannel>(new (std::nothrow) CFdChannel);
}

bool OpenMidiPty(int& fdMaster, int& fdSlave, std::string& strSlavePath) {
  fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  fdSlave = -1;
  char szPath[256];
  bool bOpen = fdMaster >= 0 && grantpt(fdMaster) == 0 && unlockpt(fdMaster) == 0 &&
               ptsname_r(fdMaster, szPath, sizeof szPath) == 0;
  if (bOpen) {
    fdSlave = open(szPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    const int nFlags = fcntl(fdMaster, F_GETFL);
    bOpen = fdSlave >= 0 && SetMidiRawMode(fdSlave) && nFlags >= 0 &&
            fcntl(fdMaster, F_SETFL, nFlags | O_NONBLOCK) == 0;
  }
  if (!bOpen) {
    for (int* pfd : {&fdMaster, &fdSlave}) {
      if (*pfd >= 0)
        close(*pfd);
      *pfd = -1;
    }
    return false;
  }
  strSlavePath = szPath;
  return true;
}
