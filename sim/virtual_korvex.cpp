/*
 * Joins backend and simulator by plain forwarding: OnLongMsg carries bytes in, Send carries them
 * out.
 */
#include "sim/virtual_korvex.h"

CVirtualKorvex::CVirtualKorvex(CVirtualMidiBackend& backend, int nDevice,
                               const CKorvexSimOptions& options)
    : m_backend(backend), m_nDevice(nDevice), m_sim(*this, options) {
  // Attached only once m_sim is built, so OnLongMsg has a simulator to pass to.
  m_backend.Attach(m_nDevice, this);
}

CVirtualKorvex::~CVirtualKorvex() { m_backend.Attach(m_nDevice, nullptr); }

void CVirtualKorvex::OnLongMsg(const uint8_t* pData, uint32_t nCount) {
  m_sim.Receive(pData, nCount);
}

void CVirtualKorvex::Send(const uint8_t* pData, size_t nCount, uint32_t nDelayMs) {
  m_backend.Transmit(m_nDevice, pData, nCount, nDelayMs);
}
