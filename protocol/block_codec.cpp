/*
 * Computes a block's CRC through a table built at compile time, and converts bytes to and from
 * groups of seven that are led by their top bits.
 */
#include "protocol/block_codec.h"

#include <array>

namespace {
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t v = n;
    // Example: 128 reaches 1 after seven shifts, and the eighth step gives 0xEDB88320, as asserted
    // below.
    for (int k = 0; k < 8; ++k)
      v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
    table[n] = v;
  }
  return table;
}
constexpr std::array<uint32_t, 256> g_crcTable = MakeCrcTable();
static_assert(g_crcTable[1] == 0x77073096u && g_crcTable[128] == 0xEDB88320u &&
              g_crcTable[255] == 0x2D02EF8Du);
} // namespace

uint32_t Crc32NoFinal(const uint8_t* pData, uint32_t nCount) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < nCount; ++i)
    crc = (crc >> 8) ^ g_crcTable[(crc ^ pData[i]) & 0xFF];
  return crc;
}

// Example: 81 02 FF becomes 50 01 02 7F, the first and third top bits landing in bits 6 and 4.
int32_t Pack7(uint8_t* pOut, const uint8_t* pIn, int32_t n) {
  int32_t nOut = 0;
  for (int32_t nGroup = 0; nGroup < n; nGroup += 7) {
    const int32_t m = (n - nGroup < 7) ? n - nGroup : 7;
    uint8_t byHeader = 0;
    for (int32_t i = 0; i < m; ++i) {
      const uint8_t by = pIn[nGroup + i];
      byHeader |= static_cast<uint8_t>((by >> 7) << (6 - i));
      pOut[nOut + 1 + i] = by & 0x7F;
    }
    pOut[nOut] = byHeader;
    nOut += m + 1;
  }
  return nOut;
}

int32_t Unpack7(uint8_t* pOut, const uint8_t* pIn, int32_t nPacked) {
  int32_t nOut = 0;
  for (int32_t nGroup = 0; nGroup < nPacked; nGroup += 8) {
    const uint8_t byHeader = pIn[nGroup];
    // The last group may be short: 50 01 02 7F gives m = 3, a lone header byte 0.
    const int32_t m = (nPacked - nGroup - 1 < 7) ? nPacked - nGroup - 1 : 7;
    for (int32_t i = 0; i < m; ++i)
      pOut[nOut++] = static_cast<uint8_t>((pIn[nGroup + 1 + i] & 0x7F) |
                                          (((byHeader >> (6 - i)) & 1) << 7));
  }
  return nOut;
}
