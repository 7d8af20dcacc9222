// midi-bridge NODE TTY: carries bytes both ways between a raw MIDI node
// (the gadget's side of a USB-MIDI device) and a terminal (korvex-sim's),
// until either side ends. The node's input gets a large buffer: a reader
// slower than the USB line would otherwise lose bytes.
#include <fcntl.h>
#include <poll.h>
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

bool WriteAll(int fd, const unsigned char* pData, ssize_t nCount) {
  while (nCount > 0) {
    const ssize_t nWritten = write(fd, pData, size_t(nCount));
    if (nWritten < 0 && errno == EINTR)
      continue;
    if (nWritten <= 0)
      return false;
    pData += nWritten;
    nCount -= nWritten;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: midi-bridge NODE TTY\n");
    return 2;
  }
  const int fdNode = open(argv[1], O_RDWR);
  const int fdTty = open(argv[2], O_RDWR | O_NOCTTY);
  if (fdNode < 0 || fdTty < 0) {
    std::perror("midi-bridge: open");
    return 1;
  }
  snd_rawmidi_params params = {};
  params.stream = SNDRV_RAWMIDI_STREAM_INPUT;
  params.buffer_size = 1 << 20;
  params.avail_min = 1;
  params.no_active_sensing = 1;
  if (ioctl(fdNode, SNDRV_RAWMIDI_IOCTL_PARAMS, &params) != 0) {
    std::perror("midi-bridge: buffer");
    return 1;
  }
  pollfd fds[2] = {{fdNode, POLLIN, 0}, {fdTty, POLLIN, 0}};
  unsigned char abyData[4096];
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return 1;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0)
        continue;
      const ssize_t nRead = read(fds[i].fd, abyData, sizeof abyData);
      if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
        continue;
      if (nRead <= 0 || !WriteAll(fds[1 - i].fd, abyData, nRead))
        return 0;
    }
  }
}
