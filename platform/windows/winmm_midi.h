// The machine's MIDI devices on Windows, through the multimedia MIDI
// interface (midiIn*, midiOut*). Device ids are WinMM's own; names are the
// devices' names in UTF-8, identical ones numbered (platform/port_names.h).
// Each open handle keeps the platform's headers that stand for the owner's
// MidiHeader buffers.
#pragma once

#include "platform/midi_driver.h"

#include <mutex>
#include <vector>

#include <windows.h>
#include <mmsystem.h>

// A long message that the device does not take within this long fails, so
// that a stuck device never holds the sender (and the send lock) for ever.
constexpr uint32_t WINMM_SEND_LIMIT_MS = 10000;

// The platform calls that take a slot of the process's table of WinMM
// handles or give one back. The backend makes them one at a time in the
// process; a test may stand in for them.
struct WinMmOpenCalls {
  decltype(&::midiInOpen) pfnInOpen = &::midiInOpen;
  decltype(&::midiInClose) pfnInClose = &::midiInClose;
  decltype(&::midiOutOpen) pfnOutOpen = &::midiOutOpen;
  decltype(&::midiOutClose) pfnOutClose = &::midiOutClose;
};

class CWinMmMidiBackend : public CMidiDriver {
public:
  explicit CWinMmMidiBackend(const WinMmOpenCalls& calls = {}) : m_calls(calls) {}
  ~CWinMmMidiBackend() override; // closes what is still open
  CWinMmMidiBackend(const CWinMmMidiBackend&) = delete;
  CWinMmMidiBackend& operator=(const CWinMmMidiBackend&) = delete;

  int InGetNumDevs() override;
  std::string InGetDevName(int nDeviceId) override;
  bool InMayBeRealDevice(int nDeviceId) override;
  int InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
             void* pInstance) override;
  int InReset(CMidiInHandle* hMidiIn) override;
  int InPrepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) override;
  int InAddBuffer(CMidiInHandle* hMidiIn, MidiHeader* pHeader) override;
  int InStart(CMidiInHandle* hMidiIn) override;
  int InStop(CMidiInHandle* hMidiIn) override;
  int InUnprepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) override;
  int InClose(CMidiInHandle* hMidiIn) override;
  int OutGetNumDevs() override;
  std::string OutGetDevName(int nDeviceId) override;
  bool OutMayBeRealDevice(int nDeviceId) override;
  int OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) override;
  int OutPrepareHeader(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) override;
  int OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) override;
  int OutClose(CMidiOutHandle* hMidiOut) override;

  class CWinMmIn;
  class CWinMmOut;

private:
  // The handles are looked up by address, so a stale handle is refused.
  CWinMmIn* FindIn(CMidiInHandle* hMidiIn);
  CWinMmOut* FindOut(CMidiOutHandle* hMidiOut);

  const WinMmOpenCalls m_calls;
  std::mutex m_lock; // guards the lists
  std::vector<CWinMmIn*> m_ins;
  std::vector<CWinMmOut*> m_outs;
};
