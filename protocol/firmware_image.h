// The firmware image carried in the executable, and the flash window it fills.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

constexpr uint32_t FLASH_BASE = 0xA0000;
constexpr uint32_t IMAGE_SIZE = 0x50000;
constexpr uint32_t FLASH_END = FLASH_BASE + IMAGE_SIZE;

// Read-only pointer to the embedded image's IMAGE_SIZE bytes; valid for the
// whole process. nullptr when the executable does not carry them whole (see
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

// One firmware image, read-only: the embedded one or a file's, with what
// tells it apart. Shared by every update that sends it, so that all send the
// same bytes, whose digests the owner was shown.
class CFirmwareImage {
public:
  // The image the executable carries; its bytes are nullptr when the
  // executable does not carry them whole (see CheckFirmwareImage).
  static std::shared_ptr<const CFirmwareImage> Embedded();
  // A firmware file read (CFirmwareFile::Read or Take succeeded).
  explicit CFirmwareImage(CFirmwareFile file);
  // IMAGE_SIZE bytes that outlive the image, not copied (a test's).
  CFirmwareImage(std::string strName, const uint8_t* pBytes);
  ~CFirmwareImage();
  CFirmwareImage(const CFirmwareImage&) = delete;
  CFirmwareImage& operator=(const CFirmwareImage&) = delete;

  // IMAGE_SIZE bytes, or nullptr (see Embedded).
  const uint8_t* Bytes() const { return m_pBytes; }
  // "placeholder" or the embedded file's name; a file's name as given.
  const std::string& Name() const { return m_strName; }
  // The name without its folders: what follows the last folder separator of
  // either system, its bytes as they are, whatever their encoding.
  std::string FileName() const { return m_strName.substr(m_strName.find_last_of("/\\") + 1); }
  // The common (zlib) CRC-32, as crc32(1) prints it.
  uint32_t Crc32() const { return m_nCrc32; }
  const std::string& Sha256() const { return m_strSha256; }
  // The placeholder is not firmware: the embedded one of a build without an
  // image, or a file of the same bytes.
  bool IsPlaceholder() const { return m_bPlaceholder; }
  // Given by the owner as a file, not embedded.
  bool IsFile() const { return m_pFile != nullptr; }
  // What --version shows: its name, CRC-32 and SHA-256 (and a file's size).
  std::string Summary() const;

private:
  CFirmwareImage() = default;

  std::unique_ptr<CFirmwareFile> m_pFile;
  const uint8_t* m_pBytes = nullptr;
  std::string m_strName;
  uint32_t m_nCrc32 = 0;
  std::string m_strSha256;
  bool m_bPlaceholder = false;
};

// "CRC-32 1A2B3C4D, SHA-256 <64 hex digits>": what tells one image from
// another, for the embedded image and a firmware file alike.
std::string ImageDigests(uint32_t nCrc32, const std::string& strSha256);
