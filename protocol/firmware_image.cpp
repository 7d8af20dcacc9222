/*
 * Decides which bytes count as the firmware image: those of the file given to UseFirmwareFile, or
 * else the ones built into the executable. The single pointer g_pFirmwareFile switches the bytes,
 * name, placeholder test and summary together, so they describe the same image. On Windows the
 * embedded image is a resource, found and measured anew at each request; elsewhere it is an array
 * linked into the program.
 */
#include "protocol/firmware_image.h"

#include "protocol/block_codec.h"
#include "protocol/firmware_file.h"
#include "res/firmware_image_data.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>

namespace {
constexpr int IDR_FIRMWARE = 129;

// The image: resource 129 of type "BIN" of the module, which lives, locked,
// as long as the module is loaded. nullptr, with the reason in strError,
// when it is missing or of another size: never a pointer to fewer bytes
// than the readers take.
const uint8_t* LocateImageOf(HMODULE hModule, std::string& strError) {
  HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(IDR_FIRMWARE), "BIN");
  if (!hInfo) {
    strError = "This program carries no firmware image (resource 129 of type BIN).";
    return nullptr;
  }
  const DWORD nSize = SizeofResource(hModule, hInfo);
  // Measured before loading, because readers take IMAGE_SIZE bytes from the pointer without asking
  // for a length.
  if (nSize != IMAGE_SIZE) {
    strError = "The firmware image in this program is damaged: resource 129 holds " +
               std::to_string(nSize) + " bytes, not " + std::to_string(IMAGE_SIZE) + ".";
    return nullptr;
  }
  HGLOBAL hData = LoadResource(hModule, hInfo);
  const uint8_t* pImage = hData ? static_cast<const uint8_t*>(LockResource(hData)) : nullptr;
  if (!pImage)
    strError = "The firmware image in this program cannot be loaded.";
  return pImage;
}
} // namespace

bool CheckFirmwareImageOf(void* hModule, std::string& strError) {
  return LocateImageOf(static_cast<HMODULE>(hModule), strError) != nullptr;
}

// A null module handle means the executable that started the process.
bool CheckFirmwareImage(std::string& strError) { return CheckFirmwareImageOf(nullptr, strError); }

namespace {
const uint8_t* EmbeddedImage() {
  // The reason is dropped here; CheckFirmwareImage is the call that reports it.
  std::string strError;
  return LocateImageOf(nullptr, strError);
}
} // namespace
#else
bool CheckFirmwareImage(std::string&) { return true; }

namespace {
const uint8_t* EmbeddedImage() { return korvex_firmware_image_bytes; }
} // namespace
#endif

namespace {
// Not owned, and read without a lock: it has to be set before other threads ask for the image.
const CFirmwareFile* g_pFirmwareFile = nullptr;
} // namespace

void UseFirmwareFile(const CFirmwareFile* pFile) { g_pFirmwareFile = pFile; }

const CFirmwareFile* FirmwareFileInUse() { return g_pFirmwareFile; }

const uint8_t* LocateFirmwareImage() {
  return g_pFirmwareFile ? g_pFirmwareFile->Bytes() : EmbeddedImage();
}

// A file is recognised by its digest, so renaming it makes no difference; the embedded image
// relies on a flag stored with it.
bool IsPlaceholderImage() {
  return g_pFirmwareFile ? g_pFirmwareFile->Sha256() == g_pszPlaceholderImageSha256
                         : g_bFirmwareImageIsPlaceholder;
}

std::string FirmwareImageName() {
  return g_pFirmwareFile ? g_pFirmwareFile->Name() : g_pszFirmwareImageName;
}

std::string ImageDigests(uint32_t nCrc32, const std::string& strSha256) {
  char szCrc[16];
  // Eight digits and the terminator need 9 of the 16 bytes. Leading zeros are kept: 0x1A2B gives
  // 00001A2B.
  std::snprintf(szCrc, sizeof szCrc, "%08X", nCrc32);
  return std::string("CRC-32 ") + szCrc + ", SHA-256 " + strSha256;
}

std::string FirmwareImageSummary() {
  if (g_pFirmwareFile)
    return g_pFirmwareFile->Summary();
  // The CRC-32 is computed from the bytes at each call, while the SHA-256 is the text stored with
  // the image.
  return std::string(g_pszFirmwareImageName) + ", " +
         ImageDigests(~Crc32NoFinal(EmbeddedImage(), IMAGE_SIZE), g_pszFirmwareImageSha256);
}
