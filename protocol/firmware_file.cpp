#include "protocol/firmware_file.h"

#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "protocol/sha256.h"
#if defined(_WIN32)
#include "platform/windows/wide_text.h"
#endif

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
#if defined(_WIN32)
// Opening never blocks here, and there is no controlling terminal to take.
constexpr int OPEN_FLAGS = O_RDONLY | O_BINARY | O_NOINHERIT;

// Paths are UTF-8: the narrow calls would take them in the ANSI code page,
// which cannot spell most names, so the wide ones are used.
using FileInfo = struct _stat64;
int OpenPath(const std::string& strPath) {
  return _wopen(WideFromUtf8(strPath).c_str(), OPEN_FLAGS);
}
int StatPath(const std::string& strPath, FileInfo& info) {
  return _wstat64(WideFromUtf8(strPath).c_str(), &info);
}
int StatOpen(int fd, FileInfo& info) { return _fstat64(fd, &info); }
#else
constexpr int OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

using FileInfo = struct stat;
int OpenPath(const std::string& strPath) { return open(strPath.c_str(), OPEN_FLAGS); }
int StatPath(const std::string& strPath, FileInfo& info) { return stat(strPath.c_str(), &info); }
int StatOpen(int fd, FileInfo& info) { return fstat(fd, &info); }
#endif

std::string Named(const std::string& strPath) { return "The firmware file \"" + strPath + "\""; }

FirmwareFileFault WrongSize(const std::string& strPath, const std::string& strSize,
                            std::string& strError) {
  strError = Named(strPath) + " is " + strSize + "; a firmware image is exactly " +
             std::to_string(IMAGE_SIZE) + " bytes.";
  return FirmwareFileFault::WrongSize;
}

// What a file of this type is, when it is not a plain file.
FirmwareFileFault FaultOfType(const std::string& strPath, unsigned nMode, std::string& strError) {
  if (S_ISDIR(nMode)) {
    strError = Named(strPath) + " is a folder, not a file.";
    return FirmwareFileFault::Directory;
  }
  if (S_ISFIFO(nMode)) {
    strError = Named(strPath) + " is a named pipe (fifo), not a file.";
    return FirmwareFileFault::Fifo;
  }
  // A socket passes neither device test and gets the vaguer text, but shares the Device fault.
  const bool bDevice = S_ISCHR(nMode) || S_ISBLK(nMode);
  strError = Named(strPath) + (bDevice ? " is a device, not a file." : " is not a plain file.");
  return FirmwareFileFault::Device;
}

// Why the file could not be opened, from the open's errno and what the
// path names: Windows refuses to open a folder, Linux a socket.
FirmwareFileFault FaultOfOpen(const std::string& strPath, int nErrno, std::string& strError) {
  if (nErrno == ENOENT || nErrno == ENOTDIR) {
    strError = Named(strPath) + " does not exist.";
    return FirmwareFileFault::Missing;
  }
  FileInfo info;
  if (StatPath(strPath, info) == 0 && !S_ISREG(info.st_mode))
    return FaultOfType(strPath, info.st_mode, strError);
  strError = Named(strPath) + " cannot be read: " + std::strerror(nErrno) + ".";
  return FirmwareFileFault::Unreadable;
}

// Reads up to nCount bytes, to the end of the file; -1 when reading fails.
long ReadAll(int fd, uint8_t* pOut, size_t nCount) {
  size_t nDone = 0;
  while (nDone < nCount) {
    // One read may deliver less than was asked, so the loop continues from nDone until the count
    // is full or a read returns 0.
    const auto nRead = read(fd, pOut + nDone, static_cast<unsigned>(nCount - nDone));
    // A signal interrupted the read before it delivered anything; the same range is asked for
    // again.
    if (nRead < 0 && errno == EINTR)
      continue;
    if (nRead < 0)
      return -1;
    if (nRead == 0)
      break;
    nDone += size_t(nRead);
  }
  // A short count is not a failure here: the caller compares it with the size it expects.
  return long(nDone);
}
} // namespace

FirmwareFileFault CFirmwareFile::Read(const std::string& strPath, std::string& strError) {
  *this = CFirmwareFile();
  const int fd = OpenPath(strPath);
  if (fd < 0)
    return FaultOfOpen(strPath, errno, strError);
  FileInfo info;
  FirmwareFileFault fault = FirmwareFileFault::None;
  if (StatOpen(fd, info) != 0) {
    strError = Named(strPath) + " cannot be read: " + std::strerror(errno) + ".";
    fault = FirmwareFileFault::Unreadable;
  } else if (!S_ISREG(info.st_mode)) {
    fault = FaultOfType(strPath, info.st_mode, strError);
  } else if (info.st_size != IMAGE_SIZE) {
    fault = WrongSize(strPath, std::to_string(info.st_size) + " bytes", strError);
  }
  if (fault != FirmwareFileFault::None) {
    close(fd);
    return fault;
  }
  // One byte more than the image, so that a file that grew since the fstat
  // is seen as well as one that shrank.
  auto pBytes = std::make_unique<uint8_t[]>(IMAGE_SIZE + 1);
  const long nRead = ReadAll(fd, pBytes.get(), IMAGE_SIZE + 1);
  const int nErrno = errno;
  close(fd);
  if (nRead < 0) {
    strError = Named(strPath) + " cannot be read: " + std::strerror(nErrno) + ".";
    return FirmwareFileFault::Unreadable;
  }
  if (nRead != long(IMAGE_SIZE))
    return WrongSize(strPath,
                     nRead > long(IMAGE_SIZE) ? "more than " + std::to_string(IMAGE_SIZE) + " bytes"
                                              : std::to_string(nRead) + " bytes",
                     strError);
  Keep(strPath, std::move(pBytes));
  return FirmwareFileFault::None;
}

FirmwareFileFault CFirmwareFile::Take(const std::string& strName, const uint8_t* pData,
                                      size_t nSize, std::string& strError) {
  *this = CFirmwareFile();
  // Checked before the copy, so pData is not touched when the size is wrong.
  if (nSize != IMAGE_SIZE)
    return WrongSize(strName, std::to_string(nSize) + " bytes", strError);
  auto pBytes = std::make_unique<uint8_t[]>(IMAGE_SIZE);
  std::memcpy(pBytes.get(), pData, IMAGE_SIZE);
  Keep(strName, std::move(pBytes));
  return FirmwareFileFault::None;
}

void CFirmwareFile::Keep(const std::string& strName, std::unique_ptr<uint8_t[]> pBytes) {
  // The ~ is the final inversion that Crc32NoFinal leaves to its caller. Only IMAGE_SIZE bytes are
  // digested, so the spare byte of Read's buffer never counts.
  m_nCrc32 = ~Crc32NoFinal(pBytes.get(), IMAGE_SIZE);
  m_strSha256 = Sha256Hex(pBytes.get(), IMAGE_SIZE);
  m_strName = strName;
  // Set last, so that IsLoaded turns true only when the name and digests are in place.
  m_pBytes = std::move(pBytes);
}

// The constant can stand for the size because Keep is reached only with that many bytes; the text
// is meaningful only for a loaded object.
std::string CFirmwareFile::Summary() const {
  return m_strName + ", " + std::to_string(IMAGE_SIZE) + " bytes, " + ImageDigests(m_nCrc32, m_strSha256);
}
