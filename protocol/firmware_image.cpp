/*
 * Finds the embedded firmware image and wraps it, or one supplied from outside, in a
 * CFirmwareImage with its digests. On Windows the bytes come from a module resource, and
 * CheckFirmwareImage and the accessors share one lookup, so both apply the same size test;
 * elsewhere they are a compiled-in array. An embedded or caller-supplied image only points at its
 * bytes, whereas a file's image owns the CFirmwareFile that holds them.
 */
#include "protocol/firmware_image.h"

#include "protocol/block_codec.h"
#include "protocol/firmware_file.h"
#include "protocol/sha256.h"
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
// The reason is dropped here; CheckFirmwareImage is what reports it.
const uint8_t* EmbeddedImage() {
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

const uint8_t* LocateFirmwareImage() { return EmbeddedImage(); }

std::shared_ptr<const CFirmwareImage> CFirmwareImage::Embedded() {
  // Built once: the executable's bytes do not change while it runs.
  static const std::shared_ptr<const CFirmwareImage> s_pEmbedded = [] {
    std::shared_ptr<CFirmwareImage> pImage(new CFirmwareImage);
    pImage->m_pBytes = EmbeddedImage();
    pImage->m_strName = g_pszFirmwareImageName;
    // Crc32NoFinal leaves out the last inversion, so the complement supplies it; without bytes the
    // CRC stays 0 and nothing is read.
    pImage->m_nCrc32 = pImage->m_pBytes ? ~Crc32NoFinal(pImage->m_pBytes, IMAGE_SIZE) : 0;
    pImage->m_strSha256 = g_pszFirmwareImageSha256;
    pImage->m_bPlaceholder = g_bFirmwareImageIsPlaceholder;
    return pImage;
  }();
  return s_pEmbedded;
}

// m_pFile must stay declared before the other members: they are initialised in declaration order
// and read through it, as file has been moved from by then.
CFirmwareImage::CFirmwareImage(CFirmwareFile file)
    : m_pFile(std::make_unique<CFirmwareFile>(std::move(file))), m_pBytes(m_pFile->Bytes()),
      m_strName(m_pFile->Name()), m_nCrc32(m_pFile->Crc32()), m_strSha256(m_pFile->Sha256()),
      m_bPlaceholder(m_strSha256 == g_pszPlaceholderImageSha256) {}

CFirmwareImage::CFirmwareImage(std::string strName, const uint8_t* pBytes)
    : m_pBytes(pBytes), m_strName(std::move(strName)),
      m_nCrc32(~Crc32NoFinal(pBytes, IMAGE_SIZE)), m_strSha256(Sha256Hex(pBytes, IMAGE_SIZE)),
      m_bPlaceholder(m_strSha256 == g_pszPlaceholderImageSha256) {}

// Defined here, where CFirmwareFile is complete: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
CFirmwareImage::~CFirmwareImage() = default;

std::string ImageDigests(uint32_t nCrc32, const std::string& strSha256) {
  char szCrc[16];
  std::snprintf(szCrc, sizeof szCrc, "%08X", nCrc32);
  return std::string("CRC-32 ") + szCrc + ", SHA-256 " + strSha256;
}

std::string CFirmwareImage::Summary() const {
  // A file's summary also gives its size.
  if (m_pFile)
    return m_pFile->Summary();
  return m_strName + ", " + ImageDigests(m_nCrc32, m_strSha256);
}
