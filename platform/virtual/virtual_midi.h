// In-process MIDI devices. Each device has an IN side (what the program
// receives) and an OUT side (what the program sends); a device model (the
// simulated Korvex, a test peer) attaches to one device and talks through it.
// Input reaches the program through the shared byte reader on a thread of
// the backend, never on the thread that transmitted it.
#pragma once

#include "platform/midi_in_engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The device side of a virtual device.
class CVirtualDeviceModel {
public:
  virtual ~CVirtualDeviceModel() = default;
  // A long message the program sent, on the sender's thread, inside
  // OutLongMsg (so under the program's send lock: do not block here).
  virtual void OnLongMsg(const uint8_t* pData, uint32_t nCount) = 0;
};

// Driver steps that a test can make fail.
enum class MidiStep {
  InOpen, InReset, InPrepareHeader, InAddBuffer, InStart, InStop, InUnprepareHeader, InClose,
  OutOpen, OutPrepareHeader, OutLongMsg, OutClose,
};

class CVirtualMidiBackend : public CEngineMidiDriver {
public:
  CVirtualMidiBackend();
  ~CVirtualMidiBackend() override;

  // Adds a device with both sides; returns its id in this backend.
  int AddDevice(const std::string& strInName, const std::string& strOutName);
  // Attaches the model that receives what the program sends to the device
  // (nullptr detaches); waits for a call to the old model that is running.
  // The model must outlive its attachment.
  void Attach(int nDevice, CVirtualDeviceModel* pModel);
  // Bytes from the device to the program, delivered after nDelayMs in the
  // order transmitted (as on a cable, bytes wait for those sent before them,
  // whatever their own delay). Dropped when the program's input is not open
  // and started at delivery, as on a cable nobody listens to. May be called
  // from a model's OnLongMsg.
  void Transmit(int nDevice, const uint8_t* pData, size_t nCount, uint32_t nDelayMs = 0);
  void Transmit(int nDevice, const std::vector<uint8_t>& bytes, uint32_t nDelayMs = 0);
  // Waits until everything transmitted so far has been delivered or
  // dropped; false if that took longer than nTimeoutMs.
  bool Flush(uint32_t nTimeoutMs);
  // The next nCount calls of the step fail (on any device) without doing
  // their work.
  void Fail(MidiStep step, int nCount = 1);
  // Counts of calls of a step so far (successful or not), for tests.
  int CallCount(MidiStep step) const;

  // CMidiDriver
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

private:
  CMidiInEngine* FindEngine(CMidiInHandle* hMidiIn) override;

  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};
