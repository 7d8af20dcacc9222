/*
 * Keeps a copy of each long message under one lock, so that a test can wait for messages or read
 * them while others arrive.
 */
#include "tests/support/recording_device.h"

#include <chrono>

CRecordingDevice::CRecordingDevice(CVirtualMidiBackend& backend, int nDevice)
    : m_backend(backend), m_nDevice(nDevice) {
  m_backend.Attach(m_nDevice, this);
}

CRecordingDevice::~CRecordingDevice() { m_backend.Attach(m_nDevice, nullptr); }

void CRecordingDevice::OnLongMsg(const uint8_t* pData, uint32_t nCount) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_messages.emplace_back(pData, pData + nCount);
  m_received.notify_all();
}

std::vector<Bytes> CRecordingDevice::Messages() const {
  // Returns a copy, which later messages and Clear do not touch.
  std::lock_guard<std::mutex> lock(m_lock);
  return m_messages;
}

void CRecordingDevice::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_messages.clear();
}

bool CRecordingDevice::WaitForMessages(size_t nCount, uint32_t nTimeoutMs) const {
  std::unique_lock<std::mutex> lock(m_lock);
  // The count is checked before waiting, so messages already recorded satisfy it; after Clear it
  // starts from 0 again.
  return m_received.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                             [&] { return m_messages.size() >= nCount; });
}

bool CRecordingDevice::Send(const Bytes& bytes, uint32_t nTimeoutMs) {
  m_backend.Transmit(m_nDevice, bytes);
  return m_backend.Flush(nTimeoutMs);
}
