// The platform's MIDI driver: the small set of operations that the MIDI ports
// (midi/) are built on. Every backend (virtual, ALSA rawmidi, stream, WinMM,
// Web MIDI) offers the same operations with the same behaviour;
// CMidiDriverList joins the devices of several backends into one list whose
// positions are device ids.
#pragma once

#include <cstdint>
#include <string>

// Results of the driver's operations: 0 is success, anything else a failure.
// The page's side of the browser's backend (web_midi.js) uses the same
// numbers.
constexpr int MIDI_OK = 0;
constexpr int MIDI_FAILED = 1;         // the operation failed
constexpr int MIDI_NO_SUCH_DEVICE = 2; // no device has this id (-1 included)
constexpr int MIDI_ALREADY_OPEN = 4;   // the device is already open
constexpr int MIDI_NOT_PREPARED = 5;   // header not prepared
constexpr int MIDI_BUFFER_QUEUED = 6;  // the driver still holds the buffer
constexpr int MIDI_NOT_OPEN = 7;       // no such handle
constexpr int MIDI_DEVICE_GONE = 8;    // the device went away (unplugged, switched off, hung up)
constexpr int MIDI_STALLED = 9;        // the device took no byte of a message within the limit
constexpr int MIDI_STOPPED = 10;       // the sends to the device were stopped (StopSends)

// A result for a person to read.
constexpr const char* MidiResultText(int nResult) {
  switch (nResult) {
  case MIDI_OK:
    return "no error";
  case MIDI_NO_SUCH_DEVICE:
    return "no such device";
  case MIDI_ALREADY_OPEN:
    return "the device is already open";
  case MIDI_NOT_PREPARED:
    return "the buffer was not prepared";
  case MIDI_BUFFER_QUEUED:
    return "the driver still holds the buffer";
  case MIDI_NOT_OPEN:
    return "the device is not open";
  case MIDI_DEVICE_GONE:
    return "the device went away";
  case MIDI_STALLED:
    return "the device stopped taking bytes";
  case MIDI_STOPPED:
    return "the update was stopped";
  default:
    return "the driver failed";
  }
}

// Flags of a MidiHeader.
constexpr uint32_t MIDI_HEADER_DONE = 1;     // the driver has handed the buffer back
constexpr uint32_t MIDI_HEADER_PREPARED = 2; // prepared for the driver
constexpr uint32_t MIDI_HEADER_QUEUED = 4;   // held by the driver

// A buffer of long-message bytes: received System Exclusive data on input,
// one complete message on output. The bytes belong to the caller.
struct MidiHeader {
  uint8_t* pData = nullptr;
  uint32_t nBufferLength = 0;
  uint32_t nBytesRecorded = 0;
  uint32_t nFlags = 0;
};

// The checks of a header that every backend makes alike: a buffer to fill
// or to send is there and has room.
inline bool IsUsableHeader(const MidiHeader* pHeader) {
  return pHeader && pHeader->pData && pHeader->nBufferLength > 0;
}
// A header handed to the driver must be usable and prepared.
inline int CheckPreparedHeader(const MidiHeader* pHeader) {
  if (!IsUsableHeader(pHeader))
    return MIDI_FAILED;
  return (pHeader->nFlags & MIDI_HEADER_PREPARED) ? MIDI_OK : MIDI_NOT_PREPARED;
}
// Prepares a usable header for an open output (bOpenOutput: the handle is
// one). It only marks it: a backend with a header of its platform prepares
// that one for each send.
inline int PrepareOutHeader(bool bOpenOutput, MidiHeader* pHeader) {
  if (!bOpenOutput)
    return MIDI_NOT_OPEN;
  if (!IsUsableHeader(pHeader))
    return MIDI_FAILED;
  pHeader->nFlags |= MIDI_HEADER_PREPARED;
  return MIDI_OK;
}

// Messages that an input callback receives.
enum MidiInMsg : unsigned {
  MIDI_IN_DATA = 1,      // nParam1: short message, status | data1 << 8 | data2 << 16
  MIDI_IN_LONGDATA = 2,  // nParam1: the MidiHeader*, done, nBytesRecorded set
  MIDI_IN_LONGERROR = 3, // nParam1: the MidiHeader* of an invalid or cut-off SysEx
  MIDI_IN_GONE = 4,      // the device went away; nothing more arrives (nParam1: 0)
};

class CMidiDriver;

// An open device. Each backend derives its own handles from these; the
// driver that opened a handle is the one that serves it.
class CMidiInHandle {
public:
  explicit CMidiInHandle(CMidiDriver* pDriver) : m_pDriver(pDriver) {}
  virtual ~CMidiInHandle() = default;
  CMidiDriver* const m_pDriver;
};

class CMidiOutHandle {
public:
  explicit CMidiOutHandle(CMidiDriver* pDriver) : m_pDriver(pDriver) {}
  virtual ~CMidiOutHandle() = default;
  CMidiDriver* const m_pDriver;
};

// The input callback. It runs on a thread of the backend, one call at a time
// per open device, never after InClose has returned. pInstance is the value
// given to InOpen; nParam2 is a time stamp in milliseconds (unused by us).
using MidiInProcFn = void (*)(CMidiInHandle* hMidiIn, unsigned nMsg, void* pInstance,
                              uintptr_t nParam1, uintptr_t nParam2);

class CMidiDriver {
public:
  virtual ~CMidiDriver() = default;

  // Input devices. Ids run from 0 to InGetNumDevs() - 1.
  virtual int InGetNumDevs() = 0;
  virtual std::string InGetDevName(int nDeviceId) = 0;
  // True when the device may be a real device's port, one that a placeholder
  // image must never reach: every port from the machine's lists and every
  // path but a pseudo-terminal; false for a virtual device.
  virtual bool InMayBeRealDevice(int nDeviceId) = 0;
  // Opens the device; fails for -1, an unknown id or a device already open.
  // From success until InClose returns, the callback receives the device's
  // input while the device is started and holds armed buffers, and
  // MIDI_IN_GONE if the backend sees the device go away.
  virtual int InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
                     void* pInstance) = 0;
  // Stops input and hands back every buffer held (through MIDI_IN_LONGDATA,
  // done, nBytesRecorded 0 for an empty buffer) before it returns.
  virtual int InReset(CMidiInHandle* hMidiIn) = 0;
  // Marks the header prepared; a header already prepared is left as it is.
  virtual int InPrepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) = 0;
  // Hands a prepared buffer to the driver, which fills it from its start.
  // Allowed from inside the callback.
  virtual int InAddBuffer(CMidiInHandle* hMidiIn, MidiHeader* pHeader) = 0;
  virtual int InStart(CMidiInHandle* hMidiIn) = 0;
  // Stops input; a buffer holding part of a message is handed back, done,
  // with its count. Empty buffers stay with the driver.
  virtual int InStop(CMidiInHandle* hMidiIn) = 0;
  // Fails with MIDI_BUFFER_QUEUED while the driver holds the buffer.
  virtual int InUnprepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) = 0;
  // Closes the device; fails with MIDI_BUFFER_QUEUED while it holds
  // buffers, and from inside an input callback. After success the handle
  // is gone and no callback runs.
  virtual int InClose(CMidiInHandle* hMidiIn) = 0;

  // Output devices. Ids run from 0 to OutGetNumDevs() - 1.
  virtual int OutGetNumDevs() = 0;
  virtual std::string OutGetDevName(int nDeviceId) = 0;
  virtual bool OutMayBeRealDevice(int nDeviceId) = 0;
  // Opens the device; fails for -1 (this platform has no default output),
  // an unknown id or a device already open.
  virtual int OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) = 0;
  virtual int OutPrepareHeader(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) = 0;
  // Sends pData[0 .. nBufferLength - 1] as one message; every byte has been
  // written when it returns, and the header and bytes are free again. The
  // sends and an open of a device that went away return MIDI_DEVICE_GONE
  // where the backend can tell.
  virtual int OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) = 0;
  // Closes the device, so that the next OutOpen of the same id succeeds.
  virtual int OutClose(CMidiOutHandle* hMidiOut) = 0;
  // A send that the device takes no byte of for nMs fails (MIDI_STALLED):
  // the reply time limit the owner gave, so that a device that stopped
  // reading is told within it. A backend whose sends cannot stall keeps
  // none.
  virtual void SetSendStallLimit(uint32_t nMs) { (void)nMs; }
  // Ends the send under way to the output device at once, and fails every
  // later one for the driver's life (MIDI_STOPPED): the update on it is
  // being stopped, and a device that takes no bytes must not hold up its
  // end.
  virtual void StopSends(int nDeviceId) { (void)nDeviceId; }
  // The update on the output device has ended: what the driver keeps of it
  // between messages (the port's hold, so that no other updater takes it
  // between two of them) is given back, so that the port is free while the
  // program goes on with other devices. A later open takes it again.
  virtual void ReleaseOutput(int nDeviceId) { (void)nDeviceId; }

  // The name the operating system knows the device by (a path, an ALSA
  // "hw:card,device,subdevice"); empty for a device of our own.
  virtual std::string SystemName(int nDeviceId, bool bInput) {
    (void)nDeviceId, (void)bInput;
    return {};
  }
  // Why the device's last open failed, in the operating system's words;
  // empty when it has not failed or the backend cannot tell.
  virtual std::string OpenFailure(int nDeviceId, bool bInput) {
    (void)nDeviceId, (void)bInput;
    return {};
  }
};
