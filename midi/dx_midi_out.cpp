/*
 * Keeps at most one driver output handle, so a send needs a successful Open before it and a Close
 * after it.
 */
#include "midi/dx_midi_out.h"

int CDxMidiOut::Open(int nDeviceId) {
  if (m_hMidiOut) {
    // The open device keeps its handle; for another id the old handle is closed first, since
    // OutOpen would overwrite it.
    if (nDeviceId == m_nDeviceId)
      return 1;
    Close();
  }
  m_nDeviceId = nDeviceId;
  m_nLastResult = m_driver.OutOpen(&m_hMidiOut, nDeviceId);
  if (m_nLastResult != MIDI_OK) {
    m_hMidiOut = nullptr; // a failed open gives no handle
    return 0;
  }
  return 1;
}

int CDxMidiOut::Close() {
  if (!m_hMidiOut)
    return 0;
  m_driver.OutClose(m_hMidiOut);
  m_hMidiOut = nullptr;
  return 1;
}

int CDxMidiOut::SendLongMsg(MidiHeader* pHeader) {
  if (!m_hMidiOut)
    return 0;
  m_driver.OutPrepareHeader(m_hMidiOut, pHeader);
  m_nLastResult = m_driver.OutLongMsg(m_hMidiOut, pHeader);
  return m_nLastResult == MIDI_OK ? 1 : 0;
}

int CDxMidiOut::GetNumDevs() { return m_driver.OutGetNumDevs(); }

std::string CDxMidiOut::GetDevName(int nDeviceId) { return m_driver.OutGetDevName(nDeviceId); }
