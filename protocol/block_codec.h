// The CRC and the 7-bit packing of data blocks, both ways.
#pragma once

#include <cstdint>

constexpr int32_t MAX_BLOCK_LENGTH = 16383;

// CRC-32 with reflected input and output, initial value 0xFFFFFFFF and no
// final XOR: the complement of the common (zlib) CRC-32.
uint32_t Crc32NoFinal(const uint8_t* pData, uint32_t nCount);

// Packs n bytes into n + ceil(n / 7) bytes below 0x80: each group of up to
// seven bytes is preceded by a byte holding their top bits (the first
// byte's in bit 6). Returns the number of bytes written.
int32_t Pack7(uint8_t* pOut, const uint8_t* pIn, int32_t n);

// Inverse of Pack7, the device's side: reads nPacked bytes and returns the
// number written; pOut has room for nPacked bytes.
int32_t Unpack7(uint8_t* pOut, const uint8_t* pIn, int32_t nPacked);

// Packed length of n bytes.
constexpr int32_t PackedLength(int32_t n) { return n + (n + 6) / 7; }
