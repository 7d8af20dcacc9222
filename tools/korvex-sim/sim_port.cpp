#include "tools/korvex-sim/sim_port.h"

#include "platform/posix/stream_midi.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sound/asound.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

#if defined(__linux__)
// Bytes a raw MIDI input holds before the kernel drops what arrives: six
// data blocks, while the updater sends one at a time. The blocks that once
// arrived with their end one page (4,096 bytes) out, the port's counters
// showing every byte, did so with this buffer as with 1 MiB: the host's
// rawmidi write had sent its ring's bytes of one lap before, which the
// updater's output, one write per message, no longer meets.
constexpr size_t RAWMIDI_BUFFER_SIZE = 1 << 16;

// "hw:C,D,S": the node of card C's device D, opened on subdevice S, which
// the card's control device selects for this process while it is open.
int OpenAlsaName(const std::string& strName, std::string& strError) {
  unsigned nCard = 0, nDevice = 0, nSub = 0;
  char chEnd = 0;
  if (std::sscanf(strName.c_str(), "hw:%u,%u,%u%c", &nCard, &nDevice, &nSub, &chEnd) != 3) {
    strError = "an ALSA port is named hw:CARD,DEVICE,SUBDEVICE";
    return -1;
  }
  const std::string strControl = "/dev/snd/controlC" + std::to_string(nCard);
  const int fdControl = open(strControl.c_str(), O_RDWR | O_CLOEXEC);
  int nPrefer = int(nSub);
  if (fdControl < 0 || ioctl(fdControl, SNDRV_CTL_IOCTL_RAWMIDI_PREFER_SUBDEVICE, &nPrefer) != 0) {
    strError = strControl + ": " + std::strerror(errno);
    if (fdControl >= 0)
      close(fdControl);
    return -1;
  }
  const std::string strNode =
      "/dev/snd/midiC" + std::to_string(nCard) + "D" + std::to_string(nDevice);
  const int fd = open(strNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    strError = strNode + ": " + std::strerror(errno);
  close(fdControl);
  return fd;
}

// True when fd is a raw MIDI port, whose input now has the large buffer.
bool GiveRawMidiBuffer(int fd) {
  snd_rawmidi_params params = {};
  params.stream = SNDRV_RAWMIDI_STREAM_INPUT;
  params.buffer_size = RAWMIDI_BUFFER_SIZE;
  params.avail_min = 1;
  params.no_active_sensing = 1;
  return ioctl(fd, SNDRV_RAWMIDI_IOCTL_PARAMS, &params) == 0;
}
#endif

} // namespace

int OpenSimPort(const std::string& strPort, std::string& strError) {
  int fd = -1;
#if defined(__linux__)
  if (strPort.rfind("hw:", 0) == 0) {
    fd = OpenAlsaName(strPort, strError);
    if (fd >= 0 && !GiveRawMidiBuffer(fd)) {
      strError = strPort + ": cannot set its buffer: " + std::strerror(errno);
      close(fd);
      return -1;
    }
    return fd;
  }
#endif
  fd = open(strPort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    strError = strPort + ": " + std::strerror(errno);
    return -1;
  }
  if (isatty(fd)) {
    if (!SetMidiRawMode(fd)) {
      strError = strPort + ": cannot set raw mode: " + std::strerror(errno);
      close(fd);
      return -1;
    }
    return fd;
  }
#if defined(__linux__)
  if (GiveRawMidiBuffer(fd))
    return fd;
#endif
  strError = strPort + ": neither a terminal nor a raw MIDI port";
  close(fd);
  return -1;
}
