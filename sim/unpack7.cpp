/*
 * Rebuilds 8-bit data from groups of eight packed bytes.
 */
#include "sim/unpack7.h"

int32_t Unpack7(uint8_t* pOut, const uint8_t* pIn, int32_t nPacked) {
  int32_t nOut = 0;
  for (int32_t nGroup = 0; nGroup < nPacked; nGroup += 8) {
    const uint8_t byHeader = pIn[nGroup];
    // The last group may be short: for nPacked 10 the second holds one data byte, giving 8 in all.
    const int32_t m = (nPacked - nGroup - 1 < 7) ? nPacked - nGroup - 1 : 7;
    for (int32_t i = 0; i < m; ++i)
      pOut[nOut++] = static_cast<uint8_t>((pIn[nGroup + 1 + i] & 0x7F) |
                                          (((byHeader >> (6 - i)) & 1) << 7));
  }
  return nOut;
}
