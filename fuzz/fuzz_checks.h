// What the fuzz targets check with: a failed check ends the run as a crash,
// which libFuzzer reports with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void Check(bool bOk) {
  if (!bOk)
    __builtin_trap();
}

// True when a byte has its top bit set; eight at a time, so that a block's
// ten thousand bytes cost the fuzzer few traced comparisons.
inline bool HasStatusByte(const uint8_t* p, size_t nCount) {
  uint64_t nHigh = 0;
  size_t i = 0;
  for (; i + 8 <= nCount; i += 8) {
    uint64_t nWord;
    std::memcpy(&nWord, p + i, sizeof nWord);
    nHigh |= nWord;
  }
  for (; i < nCount; ++i)
    nHigh |= p[i];
  return (nHigh & 0x8080808080808080u) != 0;
}

// One whole SysEx message of 7-bit data: F0, data bytes, F7.
inline bool IsWholeSysEx(const uint8_t* pData, size_t nCount) {
  return nCount >= 2 && pData[0] == 0xF0 && pData[nCount - 1] == 0xF7 &&
         !HasStatusByte(pData + 1, nCount - 2);
}
