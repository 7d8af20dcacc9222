// Byte strings for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// "F0 52 00 53 00 00 F7" -> its bytes; anything but hex digits separates.
Bytes HexBytes(const std::string& strHex);
// The bytes as "F0 52 ...", for readable failure messages.
std::string ToHex(const Bytes& bytes);
