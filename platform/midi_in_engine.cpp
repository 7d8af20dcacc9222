#include "platform/midi_in_engine.h"

#include <algorithm>
#include <cstring>

namespace {
// The engine whose callback runs on this thread, if any.
thread_local const CMidiInEngine* t_pDelivering = nullptr;
} // namespace

CMidiInEngine::CMidiInEngine(CMidiInHandle* hOwner, MidiInProcFn pfnCallback, void* pInstance)
    : m_hOwner(hOwner), m_pfnCallback(pfnCallback), m_pInstance(pInstance), m_reader(*this) {}

int CMidiInEngine::Reset() {
  std::lock_guard<std::recursive_mutex> deliver(m_deliverLock);
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_bClosed)
      return MIDI_NOT_OPEN;
    m_bStarted = false;
    // Buffers that a callback hands back in its turn are refused until the
    // reset is over, so that a callback which re-arms every buffer cannot
    // keep the reset going for ever.
    m_bResetting = true;
  }
  while (CompleteBuffer(MIDI_IN_LONGDATA)) {
  }
  std::lock_guard<std::mutex> lock(m_stateLock);
  m_bResetting = false;
  return MIDI_OK;
}

int CMidiInEngine::PrepareHeader(MidiHeader* pHeader) {
  if (!IsUsableHeader(pHeader))
    return MIDI_FAILED;
  std::lock_guard<std::mutex> lock(m_stateLock);
  if (m_bClosed)
    return MIDI_NOT_OPEN;
  pHeader->nFlags |= MIDI_HEADER_PREPARED;
  return MIDI_OK;
}

int CMidiInEngine::AddBuffer(MidiHeader* pHeader) {
  if (!IsUsableHeader(pHeader))
    return MIDI_FAILED;
  std::lock_guard<std::mutex> lock(m_stateLock);
  if (m_bClosed)
    return MIDI_NOT_OPEN;
  if (!(pHeader->nFlags & MIDI_HEADER_PREPARED))
    return MIDI_NOT_PREPARED;
  if (pHeader->nFlags & MIDI_HEADER_QUEUED)
    return MIDI_BUFFER_QUEUED;
  if (m_bResetting)
    return MIDI_FAILED;
  pHeader->nFlags = (pHeader->nFlags & ~MIDI_HEADER_DONE) | MIDI_HEADER_QUEUED;
  pHeader->nBytesRecorded = 0;
  m_buffers.push_back(pHeader);
  return MIDI_OK;
}

int CMidiInEngine::Start() {
  std::lock_guard<std::recursive_mutex> deliver(m_deliverLock);
  std::lock_guard<std::mutex> lock(m_stateLock);
  if (m_bClosed)
    return MIDI_NOT_OPEN;
  if (!m_bStarted) {
    m_reader.Clear(); // nothing fed before this start may shape what follows
    m_startTime = std::chrono::steady_clock::now();
    m_bStarted = true;
  }
  return MIDI_OK;
}

int CMidiInEngine::Stop() {
  std::lock_guard<std::recursive_mutex> deliver(m_deliverLock);
  bool bPartial;
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_bClosed)
      return MIDI_NOT_OPEN;
    m_bStarted = false;
    bPartial = !m_buffers.empty() && m_buffers.front()->nBytesRecorded > 0;
  }
  if (bPartial)
    CompleteBuffer(MIDI_IN_LONGDATA);
  return MIDI_OK;
}

int CMidiInEngine::UnprepareHeader(MidiHeader* pHeader) {
  if (!pHeader)
    return MIDI_FAILED;
  std::lock_guard<std::mutex> lock(m_stateLock);
  if (m_bClosed)
    return MIDI_NOT_OPEN;
  if (pHeader->nFlags & MIDI_HEADER_QUEUED)
    return MIDI_BUFFER_QUEUED;
  pHeader->nFlags &= ~MIDI_HEADER_PREPARED;
  return MIDI_OK;
}

int CMidiInEngine::Close() {
  // A backend frees the handle once closed, and the callback that asks for
  // it still runs on that handle: refuse.
  if (t_pDelivering)
    return MIDI_FAILED;
  std::lock_guard<std::recursive_mutex> deliver(m_deliverLock);
  std::lock_guard<std::mutex> lock(m_stateLock);
  if (m_bClosed)
    return MIDI_NOT_OPEN;
  if (!m_buffers.empty())
    return MIDI_BUFFER_QUEUED;
  m_bStarted = false;
  m_bClosed = true;
  return MIDI_OK;
}

void CMidiInEngine::Feed(const uint8_t* pData, size_t nCount) {
  std::lock_guard<std::recursive_mutex> deliver(m_deliverLock);
  if (!IsStarted())
    return;
  m_reader.Feed(pData, nCount);
}

void CMidiInEngine::ReportGone() {
  std::lock_guard<std::recursive_mutex> deliver(m_deliverLock);
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_bClosed)
      return;
  }
  Deliver(MIDI_IN_GONE, 0);
}

bool CMidiInEngine::IsStarted() {
  std::lock_guard<std::mutex> lock(m_stateLock);
  return m_bStarted;
}

void CMidiInEngine::OnShortMsg(uint32_t nMsg) {
  // A callback may have stopped input while the rest of the bytes is parsed.
  if (IsStarted())
    Deliver(MIDI_IN_DATA, nMsg);
}

void CMidiInEngine::OnSysExBytes(const uint8_t* pData, size_t nCount) {
  while (nCount > 0) {
    bool bFull;
    {
      std::lock_guard<std::mutex> lock(m_stateLock);
      if (!m_bStarted || m_buffers.empty())
        return; // nobody listens or no buffer: the bytes are lost
      MidiHeader* pHeader = m_buffers.front();
      const size_t nTake =
          std::min<size_t>(nCount, pHeader->nBufferLength - pHeader->nBytesRecorded);
      std::memcpy(pHeader->pData + pHeader->nBytesRecorded, pData, nTake);
      pHeader->nBytesRecorded += uint32_t(nTake);
      pData += nTake;
      nCount -= nTake;
      bFull = pHeader->nBytesRecorded == pHeader->nBufferLength;
    }
    if (bFull)
      CompleteBuffer(MIDI_IN_LONGDATA); // the message goes on in the next buffer
  }
}

void CMidiInEngine::OnSysExEnd() { CompleteStarted(MIDI_IN_LONGDATA); }

void CMidiInEngine::OnSysExCut() { CompleteStarted(MIDI_IN_LONGERROR); }

void CMidiInEngine::CompleteStarted(unsigned nMsg) {
  // The buffer may be empty when the message filled the one before exactly,
  // or when its bytes arrived while no buffer was held.
  bool bHasBytes;
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    bHasBytes = m_bStarted && !m_buffers.empty() && m_buffers.front()->nBytesRecorded > 0;
  }
  if (bHasBytes)
    CompleteBuffer(nMsg);
}

bool CMidiInEngine::CompleteBuffer(unsigned nMsg) {
  MidiHeader* pHeader;
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_buffers.empty())
      return false;
    pHeader = m_buffers.front();
    m_buffers.pop_front();
    pHeader->nFlags = (pHeader->nFlags & ~MIDI_HEADER_QUEUED) | MIDI_HEADER_DONE;
  }
  // The state lock is free again: the callback may re-arm the buffer.
  Deliver(nMsg, reinterpret_cast<uintptr_t>(pHeader));
  return true;
}

void CMidiInEngine::Deliver(unsigned nMsg, uintptr_t nParam1) {
  if (!m_pfnCallback)
    return;
  const auto nElapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - m_startTime);
  const CMidiInEngine* pOuter = t_pDelivering;
  t_pDelivering = this;
  m_pfnCallback(m_hOwner, nMsg, m_pInstance, nParam1, uintptr_t(nElapsed.count()));
  t_pDelivering = pOuter;
}

int CEngineMidiDriver::InReset(CMidiInHandle* hMidiIn) {
  CMidiInEngine* pEngine = FindEngine(hMidiIn);
  return pEngine ? pEngine->Reset() : MIDI_NOT_OPEN;
}

int CEngineMidiDriver::InPrepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  CMidiInEngine* pEngine = FindEngine(hMidiIn);
  return pEngine ? pEngine->PrepareHeader(pHeader) : MIDI_NOT_OPEN;
}

int CEngineMidiDriver::InAddBuffer(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  CMidiInEngine* pEngine = FindEngine(hMidiIn);
  return pEngine ? pEngine->AddBuffer(pHeader) : MIDI_NOT_OPEN;
}

int CEngineMidiDriver::InStart(CMidiInHandle* hMidiIn) {
  CMidiInEngine* pEngine = FindEngine(hMidiIn);
  return pEngine ? pEngine->Start() : MIDI_NOT_OPEN;
}

int CEngineMidiDriver::InStop(CMidiInHandle* hMidiIn) {
  CMidiInEngine* pEngine = FindEngine(hMidiIn);
  return pEngine ? pEngine->Stop() : MIDI_NOT_OPEN;
}

int CEngineMidiDriver::InUnprepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  CMidiInEngine* pEngine = FindEngine(hMidiIn);
  return pEngine ? pEngine->UnprepareHeader(pHeader) : MIDI_NOT_OPEN;
}
