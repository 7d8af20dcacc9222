// Turns a raw MIDI byte stream (a serial line, a pty, ALSA rawmidi, a virtual
// link) into messages: short messages with running status, and System
// Exclusive data. Real-time bytes (F8..FF) are short messages wherever they
// stand, inside a SysEx included, and do not break it; any other status byte
// ends a SysEx that is still open (it is then reported as cut off).
#pragma once

#include <cstddef>
#include <cstdint>

// Data bytes that follow a status byte: channel messages by their kind,
// system common by their code (F4, F5 are undefined and take none).
int MidiDataBytesFor(uint8_t byStatus);

class CMidiByteSink {
public:
  virtual ~CMidiByteSink() = default;
  // A complete short message: status | data1 << 8 | data2 << 16, absent
  // data bytes 0.
  virtual void OnShortMsg(uint32_t nMsg) = 0;
  // Bytes of the open SysEx in arrival order: the first call begins with
  // F0, the last one of a complete message ends with F7.
  virtual void OnSysExBytes(const uint8_t* pData, size_t nCount) = 0;
  // The open SysEx ended with its F7 (already passed to OnSysExBytes).
  virtual void OnSysExEnd() = 0;
  // The open SysEx was cut off by another status byte.
  virtual void OnSysExCut() = 0;
};

class CMidiByteReader {
public:
  explicit CMidiByteReader(CMidiByteSink& sink) : m_sink(sink) {}
  // Parses the bytes; may be called with any split of the stream.
  void Feed(const uint8_t* pData, size_t nCount);
  // Forgets running status and any open SysEx, without reporting it.
  void Clear();

private:
  CMidiByteSink& m_sink;
  uint8_t m_byRunningStatus = 0; // 0: none
  uint8_t m_abyData[2] = {0, 0};
  int m_nDataHave = 0;
  int m_nDataNeed = 0;
  bool m_bInSysEx = false;
};
