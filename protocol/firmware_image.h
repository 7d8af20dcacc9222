// The firmware image carried in the executable, and the flash window it fills.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t FLASH_BASE = 0xA0000;
constexpr uint32_t IMAGE_SIZE = 0x50000;
constexpr uint32_t FLASH_END = FLASH_BASE + IMAGE_SIZE;

// Read-only pointer to the image's IMAGE_SIZE bytes; valid for the whole
// process. nullptr when the executable does not carry them whole (see
// CheckFirmwareImage).
const uint8_t* LocateFirmwareImage();
// True when the executable carries the image whole; else false, with what
// is wrong in strError. The build checks the image where it embeds it; on
// Windows the resource is checked again at start-up, since an executable's
// resources can be changed afterwards.
bool CheckFirmwareImage(std::string& strError);
#if defined(_WIN32)
// The same for the image resource of the module hModule (an HMODULE).
bool CheckFirmwareImageOf(void* hModule, std::string& strError);
#endif

class CFirmwareFile;
// From now on the image is the file's bytes, not the embedded ones: what
// LocateFirmwareImage, IsPlaceholderImage, FirmwareImageName and
// FirmwareImageSummary tell. Called at start, before any hub is built; the
// file outlives every reader. nullptr goes back to the embedded image.
void UseFirmwareFile(const CFirmwareFile* pFile);
// The file in use; nullptr while the embedded image is.
const CFirmwareFile* FirmwareFileInUse();

// True when the image is the placeholder, which is not firmware: the
// embedded one of a build without an image, or a file of the same bytes.
bool IsPlaceholderImage();
// Where the image came from: "placeholder" or the embedded file's name, or
// the name of the file in use.
std::string FirmwareImageName();
// What --version shows of the image: its name, CRC-32 and SHA-256 (and a
// file's size).
std::string FirmwareImageSummary();
// "CRC-32 1A2B3C4D, SHA-256 <64 hex digits>": what tells one image from
// another, for the embedded image and a firmware file alike.
std::string ImageDigests(uint32_t nCrc32, const std::string& strSha256);
