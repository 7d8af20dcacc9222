/*
 * Converts between byte vectors and hex text for tests, reading two digits per byte.
 */
#include "tests/support/bytes.h"

#include <cctype>
#include <cstdio>

Bytes HexBytes(const std::string& strHex) {
  Bytes bytes;
  int nDigits = 0;
  unsigned nValue = 0;
  for (const char ch : strHex + " ") {
    if (std::isxdigit(static_cast<unsigned char>(ch))) {
      // For "3F" the value goes from 3 to 3 * 16 + 15 = 63.
      nValue = nValue * 16 + unsigned(std::isdigit(static_cast<unsigned char>(ch))
                                          ? ch - '0'
                                          : std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10);
      if (++nDigits == 2) {
        bytes.push_back(static_cast<uint8_t>(nValue));
        nDigits = 0;
        nValue = 0;
      }
    } else {
      // A separator drops a lone digit, so "F 0" gives no bytes.
      nDigits = 0;
      nValue = 0;
    }
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string str;
  // Holds a space, two digits and the final null.
  char sz[4];
  for (const uint8_t by : bytes) {
    std::snprintf(sz, sizeof sz, str.empty() ? "%02X" : " %02X", by);
    str += sz;
  }
  return str;
}
