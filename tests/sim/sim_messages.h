// Messages of the program's side, built from the protocol's byte tables
// (fields written here by hand, not with the code under test), and a link
// that records what the simulated device sends.
#pragma once

#include "protocol/block_codec.h"
#include "sim/korvex_sim.h"

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void PutGroups(Bytes& out, uint32_t nValue, int nGroups) {
  for (int k = 0; k < nGroups; ++k)
    out.push_back(static_cast<uint8_t>((nValue >> (7 * k)) & 0x7F));
}

inline const Bytes IDENTITY_REQUEST_MSG = {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};

inline Bytes Command(uint8_t byCmd, uint8_t byModel = 0x53) {
  return {0xF0, 0x52, 0x00, byModel, byCmd, 0xF7};
}

inline Bytes Reply(uint8_t byStatus, uint8_t byModel = 0x53) {
  return {0xF0, 0x52, 0x00, byModel, 0x00, byStatus, 0xF7};
}

inline Bytes DataBlock(uint32_t nAddress, const Bytes& data, uint8_t byModel = 0x53) {
  Bytes msg = {0xF0, 0x52, 0x00, byModel, 0x02};
  PutGroups(msg, nAddress, 5);
  PutGroups(msg, static_cast<uint32_t>(data.size()), 2);
  const size_t nAt = msg.size();
  msg.resize(nAt + PackedLength(static_cast<int32_t>(data.size())));
  Pack7(&msg[nAt], data.data(), static_cast<int32_t>(data.size()));
  PutGroups(msg, Crc32NoFinal(data.data(), static_cast<uint32_t>(data.size())), 5);
  msg.push_back(0xF7);
  return msg;
}

// Bytes that change from offset to offset and use the top bit.
inline Bytes Pattern(size_t nCount, uint8_t bySeed) {
  Bytes data(nCount);
  for (size_t i = 0; i < nCount; ++i)
    data[i] = static_cast<uint8_t>(i * 37 + bySeed + (i >> 8));
  return data;
}

struct CLinkMessage {
  Bytes m_bytes;
  uint32_t m_nDelayMs;
};

class CRecordingLink : public CKorvexLink {
public:
  void Send(const uint8_t* pData, size_t nCount, uint32_t nDelayMs) override {
    m_messages.push_back({Bytes(pData, pData + nCount), nDelayMs});
  }
  std::vector<Bytes> Wire() const {
    std::vector<Bytes> wire;
    for (const CLinkMessage& m : m_messages)
      wire.push_back(m.m_bytes);
    return wire;
  }
  std::vector<CLinkMessage> m_messages;
};
