#include "tests/support/sink_driver.h"

int CSinkDriver::OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) {
  if (nDeviceId != 0)
    return MIDIERR_BADDEVICEID;
  *phMidiOut = &m_handle;
  return MIDIERR_NOERROR;
}

int CSinkDriver::OutPrepareHeader(CMidiOutHandle*, MidiHeader* pHeader) {
  pHeader->nFlags |= MIDIHDR_PREPARED;
  return MIDIERR_NOERROR;
}

int CSinkDriver::OutLongMsg(CMidiOutHandle*, MidiHeader* pHeader) {
  ++m_nMessages;
  m_nBytes += pHeader->nBufferLength;
  return MIDIERR_NOERROR;
}
