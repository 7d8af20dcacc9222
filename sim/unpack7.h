// The device's side of the 7-bit packing of data blocks.
#pragma once

#include <cstdint>

// Inverse of Pack7: each group is a byte holding the top bits of up to seven
// following bytes (the first byte's in bit 6). Reads nPacked bytes and
// returns the number written; pOut has room for nPacked bytes.
int32_t Unpack7(uint8_t* pOut, const uint8_t* pIn, int32_t nPacked);
