// The browser's MIDI ports through Web MIDI. Web MIDI lives on the page's
// main thread only: every call of this backend is carried out there (the
// caller waits until it has run), while the page's main thread itself never
// waits for the program. Received messages are handed from the main thread
// to a reader thread of the open input, which feeds them through the shared
// input engine, so buffers, real-time bytes and cut messages behave as on
// every other platform.
//
// The device lists are those of the MIDI access object, by port name
// (identical names numbered, platform/port_names.h). They
// change in two ways only, so that a device id keeps naming the same port
// between a rescan and an update: a port that comes while the page runs is
// appended, one that goes keeps its place and can no longer be opened; a
// rescan lists the connected ports anew.
#pragma once

#include "platform/midi_in_engine.h"

#include <mutex>
#include <vector>

class CWebMidiBackend : public CEngineMidiDriver {
public:
  CWebMidiBackend() = default;
  ~CWebMidiBackend() override; // closes what is still open
  CWebMidiBackend(const CWebMidiBackend&) = delete;
  CWebMidiBackend& operator=(const CWebMidiBackend&) = delete;

  // Lists the connected ports anew (Rescan Device). Without MIDI access the
  // lists are empty.
  void Rescan();

  int InGetNumDevs() override;
  std::string InGetDevName(int nDeviceId) override;
  bool InMayBeRealDevice(int nDeviceId) override;
  int InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
             void* pInstance) override;
  int InClose(CMidiInHandle* hMidiIn) override;
  int OutGetNumDevs() override;
  std::string OutGetDevName(int nDeviceId) override;
  bool OutMayBeRealDevice(int nDeviceId) override;
  int OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) override;
  int OutPrepareHeader(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) override;
  int OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) override;
  int OutClose(CMidiOutHandle* hMidiOut) override;

  class CWebMidiIn;
  class CWebMidiOut;

private:
  // The handles are looked up by address, so a stale handle is refused.
  CWebMidiIn* FindIn(CMidiInHandle* hMidiIn);
  CMidiInEngine* FindEngine(CMidiInHandle* hMidiIn) override;
  CWebMidiOut* FindOut(CMidiOutHandle* hMidiOut);
  int Send(CMidiOutHandle* hMidiOut, const uint8_t* pData, size_t nCount);

  std::mutex m_lock; // guards the lists; never held while the main thread is called
  std::vector<CWebMidiIn*> m_ins;
  std::vector<CWebMidiOut*> m_outs;
};
