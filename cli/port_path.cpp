/*
 * Judges port paths by file status alone, without opening them. stat follows symbolic links, so a
 * link to a serial line counts as that line.
 */
#include "cli/port_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::string PortPathProblem(const std::string& strPath, bool* pbMissing) {
  if (pbMissing)
    *pbMissing = false;
  struct stat info = {};
  if (stat(strPath.c_str(), &info) != 0) {
    // Other failures, such as a denied folder, do not prove the device is gone, so *pbMissing
    // stays false.
    if (errno != ENOENT && errno != ENOTDIR)
      return strPath + ": " + std::strerror(errno);
    if (pbMissing)
      *pbMissing = true;
    return "no such device: " + strPath;
  }
  if (S_ISCHR(info.st_mode))
    return {};
  const char* pszWhat = S_ISDIR(info.st_mode)    ? "a folder"
                        : S_ISREG(info.st_mode)  ? "a regular file"
                        : S_ISFIFO(info.st_mode) ? "a named pipe (fifo)"
                                                 : "no character device";
  return strPath + " is " + pszWhat + ", not a MIDI device";
}

bool IsSamePortDevice(const std::string& strPath, const std::string& strOther) {
  if (strPath == strOther)
    return true;
  struct stat info = {}, other = {};
  // st_rdev identifies the device a node stands for; it means this only for device nodes, hence
  // the S_ISCHR checks first.
  return stat(strPath.c_str(), &info) == 0 && stat(strOther.c_str(), &other) == 0 &&
         S_ISCHR(info.st_mode) && S_ISCHR(other.st_mode) && info.st_rdev == other.st_rdev;
}
