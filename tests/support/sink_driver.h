// A driver with one output device that takes every message and allocates
// nothing: the handle is a member, and a message only adds to the counts.
// It has no input devices.
#pragma once

#include "platform/midi_driver.h"

#include <cstddef>

class CSinkDriver : public CMidiDriver {
public:
  int InGetNumDevs() override { return 0; }
  std::string InGetDevName(int) override { return std::string(); }
  bool InMayBeRealDevice(int) override { return false; }
  int InOpen(CMidiInHandle**, int, MidiInProcFn, void*) override { return MIDI_NO_SUCH_DEVICE; }
  int InReset(CMidiInHandle*) override { return MIDI_NOT_OPEN; }
  int InPrepareHeader(CMidiInHandle*, MidiHeader*) override { return MIDI_NOT_OPEN; }
  int InAddBuffer(CMidiInHandle*, MidiHeader*) override { return MIDI_NOT_OPEN; }
  int InStart(CMidiInHandle*) override { return MIDI_NOT_OPEN; }
  int InStop(CMidiInHandle*) override { return MIDI_NOT_OPEN; }
  int InUnprepareHeader(CMidiInHandle*, MidiHeader*) override { return MIDI_NOT_OPEN; }
  int InClose(CMidiInHandle*) override { return MIDI_NOT_OPEN; }
  int OutGetNumDevs() override { return 1; }
  std::string OutGetDevName(int) override { return "Sink"; }
  bool OutMayBeRealDevice(int) override { return false; }
  int OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) override;
  int OutPrepareHeader(CMidiOutHandle*, MidiHeader* pHeader) override;
  int OutLongMsg(CMidiOutHandle*, MidiHeader* pHeader) override;
  int OutClose(CMidiOutHandle*) override { return MIDI_OK; }

  CMidiOutHandle m_handle{this};
  int m_nMessages = 0;
  size_t m_nBytes = 0;
};
