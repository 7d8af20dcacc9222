#include "midi/dx_midi_in.h"

#include <cstring>
#include <new>

CDxMidiIn::CDxMidiIn(CMidiDriver& driver) : m_driver(driver) {}

CDxMidiIn::~CDxMidiIn() {
  Stop();
  while (m_pSysExHead)
    PopSysEx();
}

int CDxMidiIn::Start() {
  if (m_bStarted)
    return 1;
  m_nLastResult = MIDI_FAILED;
  // A handle kept by a Stop that the driver refused: try to give it back
  // first, so that a new one never overwrites it.
  if (m_hMidiIn) {
    Stop();
    if (m_hMidiIn)
      return 0;
  }
  m_pHeader = new (std::nothrow) MidiHeader{};
  if (m_pHeader) {
    m_pHeader->pData = new (std::nothrow) uint8_t[SYSEX_BUFFER_SIZE]();
    if (m_pHeader->pData)
      m_pHeader->nBufferLength = SYSEX_BUFFER_SIZE;
  }
  if (!m_pHeader || !m_pHeader->pData) {
    ReleaseDevice();
    return 0;
  }
  int nResult = m_driver.InOpen(&m_hMidiIn, m_nDeviceId, MidiInProc, this);
  if (nResult != MIDI_OK)
    m_hMidiIn = nullptr; // the driver gave no handle
  if (nResult == MIDI_OK)
    nResult = m_driver.InReset(m_hMidiIn);
  if (nResult == MIDI_OK)
    nResult = m_driver.InPrepareHeader(m_hMidiIn, m_pHeader);
  if (nResult == MIDI_OK)
    nResult = m_driver.InAddBuffer(m_hMidiIn, m_pHeader);
  if (nResult == MIDI_OK)
    nResult = m_driver.InStart(m_hMidiIn);
  m_nLastResult = nResult;
  if (nResult != MIDI_OK) {
    ReleaseDevice();
    return 0;
  }
  m_bStarted = true;
  return 1;
}

void CDxMidiIn::ReleaseDevice() {
  if (m_hMidiIn) {
    // Every step runs whatever the one before returned: each gives back
    // something of its own. Reset hands the buffer back, so the close can
    // succeed.
    m_driver.InReset(m_hMidiIn);
    m_driver.InUnprepareHeader(m_hMidiIn, m_pHeader);
    if (m_driver.InClose(m_hMidiIn) == MIDI_OK)
      m_hMidiIn = nullptr;
  }
  // While the driver keeps the handle it may still write into the buffer:
  // the header and the buffer stay for the next Stop to try again.
  if (!m_hMidiIn && m_pHeader) {
    delete[] m_pHeader->pData;
    delete m_pHeader;
    m_pHeader = nullptr;
  }
}

int CDxMidiIn::Stop() {
  if (!m_bStarted && !m_hMidiIn)
    return 0;
  if (m_hMidiIn)
    m_driver.InStop(m_hMidiIn); // a partly received message is queued here
  ReleaseDevice();
  m_bStarted = false;
  return 1;
}

int CDxMidiIn::Close() {
  if (!m_hMidiIn)
    return 0;
  Stop();
  return 1;
}

void CDxMidiIn::MidiInProc(CMidiInHandle* hMidiIn, unsigned nMsg, void* pInstance,
                           uintptr_t nParam1, uintptr_t nParam2) {
  static_cast<CDxMidiIn*>(pInstance)->OnMidiInMessage(hMidiIn, nMsg, nParam1, nParam2);
}

void CDxMidiIn::OnMidiInMessage(CMidiInHandle* hMidiIn, unsigned nMsg, uintptr_t nParam1,
                                uintptr_t /*nParam2: time stamp*/) {
  switch (nMsg) {
  case MIDI_IN_LONGDATA: {
    auto* pHeader = reinterpret_cast<MidiHeader*>(nParam1);
    // An empty buffer comes back at reset: it is not armed again.
    if (!(pHeader->nFlags & MIDI_HEADER_DONE) || pHeader->nBytesRecorded == 0)
      return;
    const uint32_t nLength = pHeader->nBytesRecorded;
    // Allocated outside the lock; without memory this buffer's bytes are
    // lost, but the buffer is armed again so that reception goes on.
    auto* pNode = new (std::nothrow) SysExNode{nullptr, nLength, nullptr};
    if (pNode) {
      pNode->pData = new (std::nothrow) uint8_t[nLength];
      if (pNode->pData) {
        std::memcpy(pNode->pData, pHeader->pData, nLength);
      } else {
        delete pNode;
        pNode = nullptr;
      }
    }
    if (pNode) {
      {
        std::lock_guard<std::mutex> lock(m_csQueue);
        (m_pSysExTail ? m_pSysExTail->pNext : m_pSysExHead) = pNode;
        m_pSysExTail = pNode;
      }
      if (m_pKickTimer)
        m_pKickTimer->Kick();
    }
    m_driver.InPrepareHeader(hMidiIn, pHeader);
    m_driver.InAddBuffer(hMidiIn, pHeader);
    break;
  }
  case MIDI_IN_LONGERROR: {
    // An invalid or cut-off SysEx: its bytes are dropped, but the buffer
    // goes back to the driver, or one glitch would end all SysEx reception.
    auto* pHeader = reinterpret_cast<MidiHeader*>(nParam1);
    m_driver.InPrepareHeader(hMidiIn, pHeader);
    m_driver.InAddBuffer(hMidiIn, pHeader);
    break;
  }
  case MIDI_IN_GONE:
    if (m_onGone)
      m_onGone();
    break;
  default:
    break;
  }
}

SysExNode* CDxMidiIn::UnlinkHead() {
  SysExNode* pNode = m_pSysExHead;
  if (!pNode)
    return nullptr;
  m_pSysExHead = pNode->pNext;
  if (!m_pSysExHead)
    m_pSysExTail = nullptr;
  if (m_nDiscarded > 0)
    --m_nDiscarded;
  return pNode;
}

namespace {
void FreeNode(SysExNode* pNode) {
  delete[] pNode->pData;
  delete pNode;
}
} // namespace

const uint8_t* CDxMidiIn::PeekSysEx(uint32_t* pnLength) {
  for (;;) {
    SysExNode* pDropped;
    {
      std::lock_guard<std::mutex> lock(m_csQueue);
      if (!m_pSysExHead)
        return nullptr;
      if (m_nDiscarded == 0) {
        *pnLength = m_pSysExHead->nLength;
        return m_pSysExHead->pData;
      }
      pDropped = UnlinkHead();
    }
    FreeNode(pDropped);
  }
}

void CDxMidiIn::PopSysEx() {
  SysExNode* pNode;
  {
    std::lock_guard<std::mutex> lock(m_csQueue);
    pNode = UnlinkHead();
  }
  if (pNode)
    FreeNode(pNode);
}

void CDxMidiIn::DiscardQueued() {
  std::lock_guard<std::mutex> lock(m_csQueue);
  m_nDiscarded = 0;
  for (const SysExNode* pNode = m_pSysExHead; pNode; pNode = pNode->pNext)
    ++m_nDiscarded;
}

int CDxMidiIn::GetNumDevs() { return m_driver.InGetNumDevs(); }

std::string CDxMidiIn::GetDevName(int nDeviceId) { return m_driver.InGetDevName(nDeviceId); }
