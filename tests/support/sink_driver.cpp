/*
 * Counts messages and their bytes without looking at the data. Only device 0 opens; for another id
 * the caller's handle pointer is left unchanged.
 */
#include "tests/support/sink_driver.h"

int CSinkDriver::OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) {
  if (nDeviceId != 0)
    return MIDI_NO_SUCH_DEVICE;
  *phMidiOut = &m_handle;
  return MIDI_OK;
}

int CSinkDriver::OutPrepareHeader(CMidiOutHandle*, MidiHeader* pHeader) {
  pHeader->nFlags |= MIDI_HEADER_PREPARED;
  return MIDI_OK;
}

int CSinkDriver::OutLongMsg(CMidiOutHandle*, MidiHeader* pHeader) {
  ++m_nMessages;
  m_nBytes += pHeader->nBufferLength;
  return MIDI_OK;
}
