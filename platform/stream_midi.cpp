#include "platform/stream_midi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

// A port on a file descriptor, opened non-blocking.
class CFdChannel : public CMidiByteChannel {
public:
  CFdChannel(int fd, bool bTty) : m_fd(fd), m_bTty(bTty) {}
  ~CFdChannel() override { close(m_fd); }

  std::vector<pollfd> PollFds(short nEvents) override { return {{m_fd, nEvents, 0}}; }
  short Revents(pollfd* pFds, size_t nCount) override { return nCount > 0 ? pFds[0].revents : 0; }
  ssize_t Read(uint8_t* pData, size_t nCount) override {
    const ssize_t nRead = read(m_fd, pData, nCount);
    return nRead < 0 ? -errno : nRead;
  }
  ssize_t Write(const uint8_t* pData, size_t nCount) override {
    const ssize_t nWritten = write(m_fd, pData, nCount);
    return nWritten < 0 ? -errno : nWritten;
  }
  int Drain() override {
    if (!m_bTty)
      return 0;
    while (tcdrain(m_fd) != 0) {
      if (errno != EINTR)
        return -errno;
    }
    return 0;
  }

private:
  const int m_fd;
  const bool m_bTty;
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

bool CStreamMidiBackend::InIsHardware(int) { return false; }

int CStreamMidiBackend::OutGetNumDevs() { return InGetNumDevs(); }

std::string CStreamMidiBackend::OutGetDevName(int nDeviceId) { return DeviceKey(nDeviceId, false); }

bool CStreamMidiBackend::OutIsHardware(int) { return false; }

std::string CStreamMidiBackend::DeviceKey(int nDeviceId, bool) {
  std::lock_guard<std::mutex> guard(m_pathLock);
  if (nDeviceId < 0 || size_t(nDeviceId) >= m_paths.size())
    return std::string();
  return m_paths[size_t(nDeviceId)];
}

std::unique_ptr<CMidiByteChannel> CStreamMidiBackend::OpenChannel(const std::string& strKey,
                                                                  bool bInput) {
  // Non-blocking: a serial line without carrier must not hold the open.
  const int fd = open(strKey.c_str(),
                      (bInput ? O_RDONLY : O_WRONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  // Only devices: a regular file or a folder is no port, and a FIFO whose
  // reader went away would end the program with SIGPIPE.
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  const bool bTty = isatty(fd) != 0;
  // On a terminal in its usual mode the line discipline would echo, edit
  // and translate bytes and take 0x11, 0x13 and 0x03 for itself.
  if (bTty && !SetMidiRawMode(fd)) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<CMidiByteChannel> pChannel(new (std::nothrow) CFdChannel(fd, bTty));
  if (!pChannel)
    close(fd);
  return pChannel;
}
