// The embedded image as the build left it; protocol/firmware_image.h is the
// interface the program uses.
#pragma once

#include <cstdint>

extern "C" const uint8_t korvex_firmware_image_bytes[];
extern const char* const g_pszFirmwareImageName;
extern const bool g_bFirmwareImageIsPlaceholder;
