#include "protocol/firmware_image.h"

#include "res/firmware_image_data.h"

#if defined(_WIN32)
#include <windows.h>

namespace {
constexpr int IDR_FIRMWARE = 129;
} // namespace

const uint8_t* LocateFirmwareImage() {
  // Resource 129 of type "BIN" of the running executable; it lives, locked,
  // as long as the executable is loaded.
  HRSRC hInfo = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_FIRMWARE), "BIN");
  HGLOBAL hData = hInfo ? LoadResource(nullptr, hInfo) : nullptr;
  return hData ? static_cast<const uint8_t*>(LockResource(hData)) : nullptr;
}
#else
const uint8_t* LocateFirmwareImage() { return korvex_firmware_image_bytes; }
#endif

bool IsPlaceholderImage() { return g_bFirmwareImageIsPlaceholder; }

const char* FirmwareImageName() { return g_pszFirmwareImageName; }
