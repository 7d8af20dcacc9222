/*
 * Checks model codes and converts numbers to and from 7-bit groups.
 */
#include "protocol/sysex_catalogue.h"


bool IsAcceptedModel(uint8_t byCode) {
  for (uint8_t byAccepted : ACCEPTED_MODEL_CODES) {
    if (byAccepted == byCode)
      return true;
  }
  return false;
}

uint32_t Read7BitField(const uint8_t* pField, int nGroups) {
  uint32_t nValue = 0;
  for (int k = 0; k < nGroups; ++k)
    nValue |= uint32_t(pField[k]) << (7 * k);
  return nValue;
}

// 300 in two groups gives 2C 02; bits beyond the last group are dropped.
void Write7BitField(uint8_t* pField, uint32_t nValue, int nGroups) {
  for (int k = 0; k < nGroups; ++k)
    pField[k] = static_cast<uint8_t>((nValue >> (7 * k)) & 0x7F);
}
