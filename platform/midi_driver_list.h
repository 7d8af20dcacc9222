// Joins the devices of several drivers into one list, in the order added;
// a device id is a position in that list.
#pragma once

#include "platform/midi_driver.h"

#include <vector>

class CMidiDriverList : public CMidiDriver {
public:
  // The driver must outlive the list. Operations on a handle go to the
  // driver that opened it.
  void Add(CMidiDriver* pDriver);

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
  void SetSendStallLimit(uint32_t nMs) override;
  void StopSends(int nDeviceId) override;
  void ReleaseOutput(int nDeviceId) override;
  std::string SystemName(int nDeviceId, bool bInput) override;
  std::string OpenFailure(int nDeviceId, bool bInput) override;

private:
  std::vector<CMidiDriver*> m_drivers;
};
