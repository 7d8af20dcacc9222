// SHA-256 (FIPS 180-4), for showing which firmware a file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The digest of nCount bytes as 64 lower-case hexadecimal digits, as
// sha256sum prints it.
std::string Sha256Hex(const uint8_t* pData, size_t nCount);
