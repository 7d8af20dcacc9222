// The one exit of every outbound message.
#include "app/vantor_updator_dlg.h"

int CVantorUpdatorDlg::SendSysEx(const uint8_t* pData, int nCount) {
  // The selection is mirrored in the control, so this read never waits for
  // the window's thread (the timer's thread sends too).
  if (!m_midiOut.Open(m_cmbMidiOut.GetCurSel()))
    return -1;
  MidiHeader header;
  header.pData = const_cast<uint8_t*>(pData); // the driver only reads an outbound buffer
  header.nBufferLength = static_cast<uint32_t>(nCount);
  header.nFlags = MIDI_HEADER_PREPARED;
  m_midiOut.SendLongMsg(&header);
  m_midiOut.Close();
  return 0;
}
