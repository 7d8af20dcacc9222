// A firmware image that the owner gives as a file: read once, checked, and
// held read-only in memory for the rest of the process, so that whatever
// happens to the file afterwards changes nothing that is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What is wrong with a firmware file; each has an exit status of its own.
enum class FirmwareFileFault {
  None,
  Missing,    // nothing by that name (or a folder on its path is missing)
  Unreadable, // no permission, or reading it failed
  Directory,
  Fifo,
  Device,     // a device, a socket or another special file
  WrongSize,  // a file, but not of IMAGE_SIZE bytes
};

class CFirmwareFile {
public:
  CFirmwareFile() = default;
  CFirmwareFile(CFirmwareFile&&) = default;
  CFirmwareFile& operator=(CFirmwareFile&&) = default;

  bool IsLoaded() const { return m_pBytes != nullptr; }
  // IMAGE_SIZE read-only bytes while the object lives; nullptr before a load.
  const uint8_t* Bytes() const { return m_pBytes.get(); }
  // The name as given: the path on the command line, the chosen file's name
  // in the web page.
  const std::string& Name() const { return m_strName; }
  // The common (zlib) CRC-32, as crc32(1) prints it.
  uint32_t Crc32() const { return m_nCrc32; }
  const std::string& Sha256() const { return m_strSha256; }
  // "NAME, 327680 bytes, CRC-32 1A2B3C4D, SHA-256 <64 hex digits>"
  std::string Summary() const;

  // Reads the file at strPath once. On a fault nothing is kept and strError
  // says, naming the file, what is wrong. Never waits on a fifo or a device:
  // the file is opened without blocking and looked at before it is read.
  FirmwareFileFault Read(const std::string& strPath, std::string& strError);
  // Takes a copy of nSize bytes already read under the name strName (the web
  // page reads the chosen file itself); only the size can be wrong.
  FirmwareFileFault Take(const std::string& strName, const uint8_t* pData, size_t nSize,
                         std::string& strError);

private:
  void Keep(const std::string& strName, std::unique_ptr<uint8_t[]> pBytes);

  std::unique_ptr<const uint8_t[]> m_pBytes;
  std::string m_strName;
  uint32_t m_nCrc32 = 0;
  std::string m_strSha256;
};
