#include "protocol/firmware_image.h"

#include "res/firmware_image_data.h"

const uint8_t* LocateFirmwareImage() { return korvex_firmware_image_bytes; }

bool IsPlaceholderImage() { return g_bFirmwareImageIsPlaceholder; }

const char* FirmwareImageName() { return g_pszFirmwareImageName; }
