// The firmware image carried in the executable, and the flash window it fills.
#pragma once

#include <cstdint>

constexpr uint32_t FLASH_BASE = 0xA0000;
constexpr uint32_t IMAGE_SIZE = 0x50000;
constexpr uint32_t FLASH_END = FLASH_BASE + IMAGE_SIZE;

// Read-only pointer to the image's IMAGE_SIZE bytes; valid for the whole process.
const uint8_t* LocateFirmwareImage();

// True when the build embeds the placeholder, which is not firmware.
bool IsPlaceholderImage();
// Where the embedded image came from ("placeholder" or the file's name).
const char* FirmwareImageName();
