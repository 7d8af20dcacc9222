// What the POSIX backends share (ports given by path, and ALSA rawmidi on
// Linux). A port is a byte channel (a file descriptor, an ALSA rawmidi
// stream). An open input has a reader thread that waits in poll() on the
// channel and on a wake pipe, so that closing stops it at once, and feeds
// what it reads to the shared input engine. An output writes every byte of a
// message, however the channel takes them, and waits for them to leave
// before the send returns. A port that goes away (a hang-up, a device
// unplugged) is reported: MIDI_IN_GONE to an input's callback,
// MIDI_DEVICE_GONE from an output's send and from its next open.
#pragma once

#include "platform/posix/port_lock.h"
#include "platform/midi_in_engine.h"

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The most descriptors a channel waits on: a file descriptor needs one, an
// ALSA hardware stream one. Fixed, so that waiting allocates nothing.
constexpr size_t MAX_CHANNEL_FDS = 4;

// One direction of a port. The object outlives its openings: an output
// opens and closes the same channel for every message, and that must not
// allocate. Destroying it closes the port.
class CMidiByteChannel {
public:
  virtual ~CMidiByteChannel() = default;
  // Opens the device named strKey in the direction, non-blocking: 0, or a
  // negative errno when it cannot be opened (-EBUSY: another program has
  // the device). Only on a closed channel. A channel whose ports the system
  // does not make exclusive itself holds the device it opened through hold
  // (platform/posix/port_lock.h), by the opened descriptor's device number,
  // before it changes anything on the device; hold's FailureText() then
  // says why an open failed. A hold kept from an earlier open must be of
  // the same device.
  virtual int Open(const std::string& strKey, bool bInput, CPortHold& hold) = 0;
  // Closes the device, if open.
  virtual void Close() = 0;
  // Fills pFds (room for MAX_CHANNEL_FDS) with the descriptors to wait on
  // for nEvents (POLLIN or POLLOUT); returns how many.
  virtual size_t PollFds(short nEvents, pollfd* pFds) = 0;
  // The port's events from descriptors that poll() has filled in.
  virtual short Revents(pollfd* pFds, size_t nCount) = 0;
  // Bytes moved; -EAGAIN when none can move now, another negative errno
  // when the port failed; 0 from Read at the end of the stream.
  virtual ssize_t Read(uint8_t* pData, size_t nCount) = 0;
  virtual ssize_t Write(const uint8_t* pData, size_t nCount) = 0;
  // Waits until the bytes written have left the machine: 0 on success;
  // -EIO when none left for nStallMs, -ECANCELED as soon as fdStop is
  // readable (the sends were stopped).
  virtual int Drain(uint32_t nStallMs, int fdStop) = 0;
};

// A write that makes no progress for this long fails, unless the owner
// gives another limit (SetSendStallLimit): a line that nobody reads must not
// hold the sender (and the send lock) for ever.
constexpr uint32_t WRITE_STALL_LIMIT_MS = 10000;

// The driver operations for ports that are byte channels. A derived backend
// lists its devices and makes their channels; everything done on a handle is
// here. Each device opens once per direction at a time. An output handle is
// made at the device's first open and kept, closed in between, for the next:
// sending a message (open, send, close) then allocates nothing, while the
// device itself is free between messages for anyone else.
class CChannelMidiBackend : public CEngineMidiDriver {
public:
  CChannelMidiBackend() = default;
  ~CChannelMidiBackend() override; // closes what is still open
  CChannelMidiBackend(const CChannelMidiBackend&) = delete;
  CChannelMidiBackend& operator=(const CChannelMidiBackend&) = delete;

  void SetSendStallLimit(uint32_t nMs) final;
  // A send under way waits on the device's stop pipe too, which stays
  // readable once written: it, and every later one, ends at once.
  void StopSends(int nDeviceId) final;
  void ReleaseOutput(int nDeviceId) final;

  int InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
             void* pInstance) final;
  int InClose(CMidiInHandle* hMidiIn) final;
  int OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) final;
  int OutPrepareHeader(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) final;
  int OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) final;
  int OutClose(CMidiOutHandle* hMidiOut) final;
  // The system name is the device's key.
  std::string SystemName(int nDeviceId, bool bInput) final;
  std::string OpenFailure(int nDeviceId, bool bInput) final;

protected:
  // What names the device in the direction (its path, its hardware name);
  // empty when there is no such device.
  virtual std::string DeviceKey(int nDeviceId, bool bInput) = 0;
  // True when strKey names the device in the direction. Compares in place:
  // an output is looked up this way for every message.
  virtual bool IsDeviceKey(int nDeviceId, bool bInput, const std::string& strKey) = 0;
  // A closed channel of this backend's kind; nullptr when out of memory.
  virtual std::unique_ptr<CMidiByteChannel> NewChannel() = 0;

private:
  class CChannelIn;
  class CChannelOut;

  // The handles are looked up by address, so a stale handle is refused.
  CChannelIn* FindIn(CMidiInHandle* hMidiIn);
  CMidiInEngine* FindEngine(CMidiInHandle* hMidiIn) final;
  CChannelOut* FindOut(CMidiOutHandle* hMidiOut);
  CChannelOut* FindOpenOut(CMidiOutHandle* hMidiOut); // under m_lock
  // The device's output, made at its first use and kept; nullptr when there
  // is no such device or no memory. Under m_lock.
  CChannelOut* OutputOf(int nDeviceId);
  int WriteAll(CChannelOut& out, const uint8_t* pData, size_t nCount);

  // Keeps the reason of a failed open (a negative errno and the hold's
  // text, when it says more; 0 after a good open) for OpenFailure; under
  // m_lock.
  void NoteOpenFailure(const std::string& strKey, bool bInput, int nError,
                       const std::string& strText = std::string());

  struct COpenFailure {
    std::string m_strKey;
    bool m_bInput;
    int m_nError;
    std::string m_strText;
  };

  std::mutex m_lock; // guards the lists and the limit
  std::vector<CChannelIn*> m_ins;
  std::vector<CChannelOut*> m_outs; // every output made, open or not
  uint32_t m_nStallLimitMs = WRITE_STALL_LIMIT_MS;
  std::vector<COpenFailure> m_openFailures; // the last one for each key and direction
};
