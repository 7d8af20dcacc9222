// The embedded image as the build left it; protocol/firmware_image.h is the
// interface the program uses.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
extern "C" const uint8_t korvex_firmware_image_bytes[];
#endif
extern const char* const g_pszFirmwareImageName;
extern const bool g_bFirmwareImageIsPlaceholder;
// The embedded bytes' SHA-256 in hexadecimal, from the build's check.
extern const char* const g_pszFirmwareImageSha256;
// The placeholder's SHA-256, in every build: a firmware file of the same
// bytes is the placeholder too.
extern const char* const g_pszPlaceholderImageSha256;
