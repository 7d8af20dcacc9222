/*
 * Gathers the reader's byte runs in m_message and hands them over at the end callback; Discard
 * then readies the buffer and overflow flag for the next message.
 */
#include "sim/sysex_deframer.h"

#include <utility>

CSysExDeframer::CSysExDeframer(MessageFn fnMessage, size_t nMaxLength)
    : m_fnMessage(std::move(fnMessage)), m_nMaxLength(nMaxLength), m_reader(*this) {}

void CSysExDeframer::Feed(const uint8_t* pData, size_t nCount) { m_reader.Feed(pData, nCount); }

void CSysExDeframer::OnShortMsg(uint32_t nMsg) { (void)nMsg; }

void CSysExDeframer::OnSysExBytes(const uint8_t* pData, size_t nCount) {
  if (m_bOverflow)
    return;
  // The subtraction cannot wrap, since m_message never outgrows the limit: with a limit of 10 and
  // 8 held, 2 more fit and 3 overflow.
  if (nCount > m_nMaxLength - m_message.size()) {
    m_bOverflow = true;
    m_message.clear();
    return;
  }
  m_message.insert(m_message.end(), pData, pData + nCount);
}

void CSysExDeframer::OnSysExEnd() {
  if (!m_bOverflow)
    m_fnMessage(m_message.data(), m_message.size());
  Discard();
}

void CSysExDeframer::OnSysExCut() { Discard(); }

void CSysExDeframer::Discard() {
  m_message.clear();
  m_bOverflow = false;
}
