// The machine's raw MIDI ports through ALSA rawmidi: every input and every
// output subdevice of every card, in the order card, device, subdevice. The
// lists are read again each time their count is asked for, so that a rescan
// sees devices plugged in since. A machine without sound support has no
// devices, and that is no error.
#pragma once

#include "platform/posix/channel_midi.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <mutex>
#include <string>
#include <vector>

// The calls that serve an open rawmidi stream: alsa-lib's, through
// AlsaRawMidiCalls(); a test puts a model of the kernel's side in their
// place. Errors are negative errnos.
class CRawMidiCalls {
public:
  virtual ~CRawMidiCalls() = default;
  // snd_rawmidi_open of one direction, non-blocking.
  virtual int Open(snd_rawmidi_t** ppRawMidi, bool bInput, const char* pszName) = 0;
  virtual int Close(snd_rawmidi_t* pRawMidi) = 0;
  virtual int PollDescriptorsCount(snd_rawmidi_t* pRawMidi) = 0;
  virtual int PollDescriptors(snd_rawmidi_t* pRawMidi, pollfd* pFds, unsigned nSpace) = 0;
  virtual int Revents(snd_rawmidi_t* pRawMidi, pollfd* pFds, unsigned nCount,
                      unsigned short* pnEvents) = 0;
  // poll(2) on descriptors of streams: polling an input triggers it.
  virtual int Poll(pollfd* pFds, nfds_t nCount, int nTimeoutMs) = 0;
  virtual ssize_t Read(snd_rawmidi_t* pRawMidi, uint8_t* pData, size_t nCount) = 0;
  virtual ssize_t Write(snd_rawmidi_t* pRawMidi, const uint8_t* pData, size_t nCount) = 0;
  // The stream's buffer, in bytes.
  virtual ssize_t BufferSize(snd_rawmidi_t* pRawMidi) = 0;
  virtual int SetBufferSize(snd_rawmidi_t* pRawMidi, size_t nSize) = 0;
  // The bytes free in the buffer; -ENODEV once the device has gone.
  virtual ssize_t Avail(snd_rawmidi_t* pRawMidi) = 0;
};

CRawMidiCalls& AlsaRawMidiCalls();

// An output's buffer: no message the program sends is larger (a data
// block is 10,551 bytes, the largest block request 18,742, the send buffer
// 64 KiB), so that each goes into it in one write.
constexpr size_t RAWMIDI_OUTPUT_BUFFER_SIZE = 65536;

class CAlsaMidiBackend : public CChannelMidiBackend {
public:
  // Keeps alsa-lib from printing its own error messages: failures are
  // reported through the results.
  explicit CAlsaMidiBackend(CRawMidiCalls& calls = AlsaRawMidiCalls());

  int InGetNumDevs() override;
  std::string InGetDevName(int nDeviceId) override;
  bool InMayBeRealDevice(int nDeviceId) override;
  int OutGetNumDevs() override;
  std::string OutGetDevName(int nDeviceId) override;
  bool OutMayBeRealDevice(int nDeviceId) override;

protected:
  // The key is the subdevice's hardware name, "hw:card,device,subdevice".
  std::string DeviceKey(int nDeviceId, bool bInput) override;
  bool IsDeviceKey(int nDeviceId, bool bInput, const std::string& strKey) override;
  std::unique_ptr<CMidiByteChannel> NewChannel() override;

private:
  struct CPort {
    std::string m_strHwName;
    std::string m_strName;
  };
  // Reads the ports of one direction from the cards; returns their count.
  int Rescan(bool bInput);
  // The port at nDeviceId, nullptr when there is none; under m_lock.
  const CPort* Find(int nDeviceId, bool bInput) const;
  // A copy of the port at nDeviceId, empty when there is none.
  CPort Port(int nDeviceId, bool bInput);

  CRawMidiCalls& m_calls;
  std::mutex m_lock; // guards both lists
  std::vector<CPort> m_ins;
  std::vector<CPort> m_outs;
};
