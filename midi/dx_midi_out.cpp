#include "midi/dx_midi_out.h"

int CDxMidiOut::Open(int nDeviceId) {
  if (m_hMidiOut) {
    if (nDeviceId == m_nDeviceId)
      return 1;
    Close();
  }
  m_nDeviceId = nDeviceId;
  if (m_driver.OutOpen(&m_hMidiOut, nDeviceId) != MIDI_OK) {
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
  return m_driver.OutLongMsg(m_hMidiOut, pHeader) == MIDI_OK ? 1 : 0;
}

int CDxMidiOut::GetNumDevs() { return m_driver.OutGetNumDevs(); }

std::string CDxMidiOut::GetDevName(int nDeviceId) { return m_driver.OutGetDevName(nDeviceId); }
