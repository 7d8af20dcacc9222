// The MIDI output port: one output device, opened by id for one send.
#pragma once

#include "platform/midi_driver.h"

#include <cstdint>
#include <string>

class CDxMidiOut {
public:
  explicit CDxMidiOut(CMidiDriver& driver) : m_driver(driver) {}
  ~CDxMidiOut() { Close(); }
  CDxMidiOut(const CDxMidiOut&) = delete;
  CDxMidiOut& operator=(const CDxMidiOut&) = delete;

  int Open(int nDeviceId);
  int Close();
  int SendLongMsg(MidiHeader* pHeader);
  int GetNumDevs();
  std::string GetDevName(int nDeviceId);

  CMidiOutHandle* m_hMidiOut = nullptr;
  int m_nDeviceId = 0;
  // The driver's result of the last Open or SendLongMsg: why it failed.
  int m_nLastResult = MIDI_OK;

private:
  CMidiDriver& m_driver;
};
