/*
 * Stands between the program and a MIDI driver and tells an observer about messages both ways,
 * busy or vanished ports and failed opens and sends. For input, InOpen hands the driver TapProc
 * with a context holding the caller's callback, and TapProc reports before passing the event on.
 * For output, the observer hears of a message first and can stop it by returning false.
 */
#include "tools/korvex-update/message_tap.h"

#include "platform/midi_byte_reader.h"

#include <algorithm>
#include <new>

CMessageTap::CMessageTap(CMidiDriver& inner, CMessageObserver& observer)
    : m_inner(inner), m_observer(observer) {}

// Frees the contexts of inputs still open, so no callback may run from here on.
CMessageTap::~CMessageTap() {
  for (CInput* pInput : m_inputs)
    delete pInput;
}

int CMessageTap::InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
                        void* pInstance) {
  // The context must exist before the driver opens the port, since it is what TapProc receives.
  // Its handle is filled in only after success.
  auto* pInput = new (std::nothrow) CInput{this, nullptr, pfnCallback, pInstance};
  if (!pInput)
    return MIDI_FAILED;
  const int nResult = m_inner.InOpen(phMidiIn, nDeviceId, TapProc, pInput);
  if (nResult == MIDI_ALREADY_OPEN)
    m_observer.OnPortBusy(true);
  if (nResult != MIDI_OK) {
    delete pInput;
    return nResult;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  pInput->hMidiIn = *phMidiIn;
  m_inputs.push_back(pInput);
  return nResult;
}

int CMessageTap::InClose(CMidiInHandle* hMidiIn) {
  const int nResult = m_inner.InClose(hMidiIn);
  // After a failed close the context stays, as the driver may still call back with it.
  if (nResult == MIDI_OK) {
    // No callback runs any more: its context can go.
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = std::find_if(m_inputs.begin(), m_inputs.end(),
                           [hMidiIn](CInput* p) { return p->hMidiIn == hMidiIn; });
    if (it != m_inputs.end()) {
      delete *it;
      m_inputs.erase(it);
    }
  }
  return nResult;
}

void CMessageTap::TapProc(CMidiInHandle* hMidiIn, unsigned nMsg, void* pInstance,
                          uintptr_t nParam1, uintptr_t nParam2) {
  auto* pInput = static_cast<CInput*>(pInstance);
  if (nMsg == MIDI_IN_DATA) {
    uint8_t abyBytes[3];
    pInput->pTap->m_observer.OnMessage(false, abyBytes,
                                       ShortMessageBytes(static_cast<uint32_t>(nParam1), abyBytes));
  } else if (nMsg == MIDI_IN_LONGDATA || nMsg == MIDI_IN_LONGERROR) {
    const auto* pHeader = reinterpret_cast<const MidiHeader*>(nParam1);
    // Empty buffers are not reported, but they still reach the caller below.
    if (pHeader->nBytesRecorded > 0)
      pInput->pTap->m_observer.OnMessage(false, pHeader->pData, pHeader->nBytesRecorded);
  } else if (nMsg == MIDI_IN_GONE) {
    pInput->pTap->m_observer.OnPortGone(true);
  }
  // Every event is passed on with the caller's own instance pointer, whatever the observer
  // returned.
  pInput->pfnCallback(hMidiIn, nMsg, pInput->pInstance, nParam1, nParam2);
}

// Hands the result back unchanged, so it can wrap any output call.
int CMessageTap::OutResult(int nResult) {
  if (nResult == MIDI_DEVICE_GONE)
    m_observer.OnPortGone(false);
  else if (nResult == MIDI_ALREADY_OPEN)
    m_observer.OnPortBusy(false);
  return nResult;
}

int CMessageTap::OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) {
  // A busy port is reported twice: as busy inside OutResult, then as a failed open.
  const int nResult = OutResult(m_inner.OutOpen(phMidiOut, nDeviceId));
  if (nResult != MIDI_OK)
    m_observer.OnOpenFailed(nResult);
  return nResult;
}

int CMessageTap::OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  // Told before the driver has it: a reply can arrive before the send
  // returns, and must not come first in what the observer sees.
  if (!m_observer.OnMessage(true, pHeader->pData, pHeader->nBufferLength))
    return MIDI_FAILED;
  const int nResult = OutResult(m_inner.OutLongMsg(hMidiOut, pHeader));
  if (nResult != MIDI_OK)
    m_observer.OnSendFailed(nResult);
  return nResult;
}

int CMessageTap::OutShortMsg(CMidiOutHandle* hMidiOut, uint32_t nMsg) {
  uint8_t abyBytes[3];
  // Told first, as in OutLongMsg. A message the observer stops returns MIDI_FAILED without an
  // OnSendFailed.
  if (!m_observer.OnMessage(true, abyBytes, ShortMessageBytes(nMsg, abyBytes)))
    return MIDI_FAILED;
  const int nResult = OutResult(m_inner.OutShortMsg(hMidiOut, nMsg));
  if (nResult != MIDI_OK)
    m_observer.OnSendFailed(nResult);
  return nResult;
}
