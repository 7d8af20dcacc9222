// What the Linux backends share. A port is a byte channel (a file
// descriptor, an ALSA rawmidi stream). An open input has a reader thread that
// waits in poll() on the channel and on a wake pipe, so that closing stops it
// at once, and feeds what it reads to the shared input engine. An output
// writes every byte of a message, however the channel takes them, and waits
// for them to leave before the send returns.
#pragma once

#include "platform/midi_driver.h"

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One direction of an open port; destroying it closes the port.
class CMidiByteChannel {
public:
  virtual ~CMidiByteChannel() = default;
  // The descriptors to wait on for nEvents (POLLIN or POLLOUT).
  virtual std::vector<pollfd> PollFds(short nEvents) = 0;
  // The port's events from descriptors that poll() has filled in.
  virtual short Revents(pollfd* pFds, size_t nCount) = 0;
  // Bytes moved; -EAGAIN when none can move now, another negative errno
  // when the port failed; 0 from Read at the end of the stream.
  virtual ssize_t Read(uint8_t* pData, size_t nCount) = 0;
  virtual ssize_t Write(const uint8_t* pData, size_t nCount) = 0;
  // Waits until the bytes written have left the machine; 0 on success.
  virtual int Drain() = 0;
};

// A write that makes no progress for this long fails: a line that nobody
// reads must not hold the sender (and the send lock) for ever.
constexpr uint32_t WRITE_STALL_LIMIT_MS = 10000;

// The driver operations for ports that are byte channels. A derived backend
// lists its devices and opens their channels; everything done on a handle is
// here. Each device opens once per direction at a time.
class CChannelMidiBackend : public CMidiDriver {
public:
  CChannelMidiBackend() = default;
  ~CChannelMidiBackend() override; // closes what is still open
  CChannelMidiBackend(const CChannelMidiBackend&) = delete;
  CChannelMidiBackend& operator=(const CChannelMidiBackend&) = delete;

  // Shortens the stall limit of writes (tests).
  void SetWriteStallLimit(uint32_t nMs);

  int InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
             void* pInstance) final;
  int InReset(CMidiInHandle* hMidiIn) final;
  int InPrepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) final;
  int InAddBuffer(CMidiInHandle* hMidiIn, MidiHeader* pHeader) final;
  int InStart(CMidiInHandle* hMidiIn) final;
  int InStop(CMidiInHandle* hMidiIn) final;
  int InUnprepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) final;
  int InClose(CMidiInHandle* hMidiIn) final;
  int OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) final;
  int OutPrepareHeader(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) final;
  int OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) final;
  int OutShortMsg(CMidiOutHandle* hMidiOut, uint32_t nMsg) final;
  int OutClose(CMidiOutHandle* hMidiOut) final;

protected:
  // What names the device in the direction (its path, its hardware name);
  // empty when there is no such device.
  virtual std::string DeviceKey(int nDeviceId, bool bInput) = 0;
  // Opens the device's channel, non-blocking; nullptr when it cannot be opened.
  virtual std::unique_ptr<CMidiByteChannel> OpenChannel(const std::string& strKey,
                                                        bool bInput) = 0;

private:
  class CChannelIn;
  class CChannelOut;

  // The handles are looked up by address, so a stale handle is refused.
  CChannelIn* FindIn(CMidiInHandle* hMidiIn);
  CChannelOut* FindOut(CMidiOutHandle* hMidiOut);
  int WriteAll(CMidiByteChannel& channel, const uint8_t* pData, size_t nCount);

  std::mutex m_lock; // guards the lists and the limit
  std::vector<CChannelIn*> m_ins;
  std::vector<CChannelOut*> m_outs;
  uint32_t m_nStallLimitMs = WRITE_STALL_LIMIT_MS;
};
