// A device model for tests: records every message the program sends to its
// virtual device and transmits what the test gives it to the program.
#pragma once

#include "platform/virtual/virtual_midi.h"
#include "tests/support/bytes.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class CRecordingDevice : public CVirtualDeviceModel {
public:
  // Attaches to nDevice of the backend, which must outlive this object.
  CRecordingDevice(CVirtualMidiBackend& backend, int nDevice);
  ~CRecordingDevice() override; // detaches
  CRecordingDevice(const CRecordingDevice&) = delete;
  CRecordingDevice& operator=(const CRecordingDevice&) = delete;

  void OnLongMsg(const uint8_t* pData, uint32_t nCount) override;

  // Every long message received so far, in order.
  std::vector<Bytes> Messages() const;
  void Clear();
  // Waits until at least nCount long messages have been received.
  bool WaitForMessages(size_t nCount, uint32_t nTimeoutMs) const;

  // Transmits to the program's input and waits until it has been delivered;
  // false when that did not happen within nTimeoutMs.
  bool Send(const Bytes& bytes, uint32_t nTimeoutMs = 5000);

  CVirtualMidiBackend& m_backend;
  const int m_nDevice;

private:
  mutable std::mutex m_lock;
  mutable std::condition_variable m_received;
  std::vector<Bytes> m_messages;
};
