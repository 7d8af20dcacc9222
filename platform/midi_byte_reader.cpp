#include "platform/midi_byte_reader.h"

namespace {
constexpr uint8_t SYSEX_START = 0xF0;
constexpr uint8_t SYSEX_END = 0xF7;
constexpr uint8_t REALTIME_FIRST = 0xF8;
} // namespace

int MidiDataBytesFor(uint8_t byStatus) {
  switch (byStatus & 0xF0) {
  case 0xC0:
  case 0xD0:
    return 1;
  case 0xF0:
    return byStatus == 0xF2 ? 2 : (byStatus == 0xF1 || byStatus == 0xF3) ? 1 : 0;
  default:
    return 2;
  }
}

void CMidiByteReader::Feed(const uint8_t* pData, size_t nCount) {
  // SysEx data is passed on in runs rather than byte by byte; a run is
  // flushed before anything else reaches the sink, so order is kept.
  const uint8_t* pRun = nullptr;
  size_t nRun = 0;
  auto flushRun = [&] {
    if (nRun > 0)
      m_sink.OnSysExBytes(pRun, nRun);
    nRun = 0;
  };
  for (size_t i = 0; i < nCount; ++i) {
    const uint8_t by = pData[i];
    if (by >= REALTIME_FIRST) {
      flushRun();
      m_sink.OnShortMsg(by);
      continue;
    }
    if (m_bInSysEx && (by < 0x80 || by == SYSEX_END)) {
      if (nRun == 0)
        pRun = pData + i;
      ++nRun;
      if (by == SYSEX_END) {
        flushRun();
        m_bInSysEx = false;
        m_sink.OnSysExEnd();
      }
      continue;
    }
    if (by < 0x80) {
      if (m_byRunningStatus == 0)
        continue; // no status to belong to
      m_abyData[m_nDataHave++] = by;
      if (m_nDataHave < m_nDataNeed)
        continue;
      m_sink.OnShortMsg(m_byRunningStatus | uint32_t(m_abyData[0]) << 8 |
                        uint32_t(m_nDataNeed == 2 ? m_abyData[1] : 0) << 16);
      m_nDataHave = 0;
      if (m_byRunningStatus >= SYSEX_START)
        m_byRunningStatus = 0; // system common has no running status
      continue;
    }
    // A status byte below the real-time range.
    if (m_bInSysEx) {
      flushRun();
      m_bInSysEx = false;
      m_sink.OnSysExCut();
    }
    if (by == SYSEX_END)
      continue; // stray end of SysEx
    m_byRunningStatus = 0;
    m_nDataHave = 0;
    if (by == SYSEX_START) {
      m_bInSysEx = true;
      pRun = pData + i;
      nRun = 1;
      continue;
    }
    m_nDataNeed = MidiDataBytesFor(by);
    if (m_nDataNeed == 0) {
      if (by == 0xF6)
        m_sink.OnShortMsg(by); // tune request
      continue;
    }
    m_byRunningStatus = by;
  }
  flushRun();
}

void CMidiByteReader::Clear() {
  m_byRunningStatus = 0;
  m_nDataHave = 0;
  m_nDataNeed = 0;
  m_bInSysEx = false;
}
