// The firmware image on Windows: resource 129 of type "BIN" of the running
// executable (win32/korvex.rc), in place of the bytes linked in elsewhere.
#include "protocol/firmware_image.h"
#include "res/firmware_image_data.h"

#include <windows.h>

namespace {
constexpr int IDR_FIRMWARE = 129;
} // namespace

const char* const g_pszFirmwareImageName =
    KORVEX_IMAGE_IS_PLACEHOLDER ? "placeholder" : KORVEX_IMAGE_NAME;
const bool g_bFirmwareImageIsPlaceholder = KORVEX_IMAGE_IS_PLACEHOLDER != 0;

const uint8_t* LocateFirmwareImage() {
  // The resource lives, locked, as long as the executable is loaded.
  HRSRC hInfo = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_FIRMWARE), "BIN");
  HGLOBAL hData = hInfo ? LoadResource(nullptr, hInfo) : nullptr;
  return hData ? static_cast<const uint8_t*>(LockResource(hData)) : nullptr;
}

bool IsPlaceholderImage() { return g_bFirmwareImageIsPlaceholder; }

const char* FirmwareImageName() { return g_pszFirmwareImageName; }
