// The input side that every backend shares: the buffers that the owner hands
// to the driver, their completion (at F7, when full, at stop and at reset),
// and the delivery of callbacks. A backend's thread passes the bytes that
// arrive to Feed; everything else is the driver's operations for one open
// input device.
#pragma once

#include "platform/midi_byte_reader.h"
#include "platform/midi_driver.h"

#include <chrono>
#include <deque>
#include <mutex>

class CMidiInEngine : private CMidiByteSink {
public:
  CMidiInEngine(CMidiInHandle* hOwner, MidiInProcFn pfnCallback, void* pInstance);
  ~CMidiInEngine() override = default;
  CMidiInEngine(const CMidiInEngine&) = delete;
  CMidiInEngine& operator=(const CMidiInEngine&) = delete;

  // The driver operations, with the behaviour that CMidiDriver states.
  int Reset();
  int PrepareHeader(MidiHeader* pHeader);
  // Refused (MIDI_FAILED) while Reset is handing buffers back.
  int AddBuffer(MidiHeader* pHeader);
  int Start();
  int Stop();
  int UnprepareHeader(MidiHeader* pHeader);
  // MIDI_OK when the device may close (it holds no buffer); then
  // no callback runs any more, and Feed does nothing. Refused from inside
  // an input callback.
  int Close();

  // Bytes that arrived from the device, on the backend's thread. Ignored
  // unless started.
  void Feed(const uint8_t* pData, size_t nCount);
  // The device went away, on the backend's thread: the callback hears it
  // (MIDI_IN_GONE) unless the device is closed.
  void ReportGone();

private:
  void OnShortMsg(uint32_t nMsg) override;
  void OnSysExBytes(const uint8_t* pData, size_t nCount) override;
  void OnSysExEnd() override;
  void OnSysExCut() override;
  bool IsStarted();
  // Hands back the oldest held buffer if input runs and it holds bytes.
  void CompleteStarted(unsigned nMsg);
  // Hands the oldest held buffer back with nMsg; false when none is held.
  // Called with m_deliverLock held, m_stateLock free.
  bool CompleteBuffer(unsigned nMsg);
  void Deliver(unsigned nMsg, uintptr_t nParam1);

  CMidiInHandle* const m_hOwner;
  const MidiInProcFn m_pfnCallback;
  void* const m_pInstance;
  CMidiByteReader m_reader;
  // Serialises every callback; held while bytes are parsed and delivered and
  // while Stop, Reset and Close hand buffers back.
  std::recursive_mutex m_deliverLock;
  std::mutex m_stateLock; // guards the fields below
  std::deque<MidiHeader*> m_buffers;
  bool m_bStarted = false;
  bool m_bClosed = false;
  bool m_bResetting = false; // Reset is handing buffers back
  std::chrono::steady_clock::time_point m_startTime; // time stamps count from here
};

// A driver whose open inputs each run on a CMidiInEngine: the steps between
// an input's open and its close are the engine's own.
class CEngineMidiDriver : public CMidiDriver {
public:
  int InReset(CMidiInHandle* hMidiIn) override;
  int InPrepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) override;
  int InAddBuffer(CMidiInHandle* hMidiIn, MidiHeader* pHeader) override;
  int InStart(CMidiInHandle* hMidiIn) override;
  int InStop(CMidiInHandle* hMidiIn) override;
  int InUnprepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) override;

protected:
  // The engine of an input that this driver opened and has not closed;
  // nullptr for any other handle, so a stale handle is refused.
  virtual CMidiInEngine* FindEngine(CMidiInHandle* hMidiIn) = 0;
};
