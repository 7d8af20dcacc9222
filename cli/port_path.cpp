/*
 * Sorts a path by its file type alone, without opening it.
 */
#include "cli/port_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::string PortPathProblem(const std::string& strPath) {
  struct stat info = {};
  if (stat(strPath.c_str(), &info) != 0) {
    // ENOTDIR means that a part before the last is no folder.
    if (errno == ENOENT || errno == ENOTDIR)
      return "no such device: " + strPath;
    return strPath + ": " + std::strerror(errno);
  }
  // stat follows links, so a link to a character device passes too.
  if (S_ISCHR(info.st_mode))
    return {};
  const char* pszWhat = S_ISDIR(info.st_mode)    ? "a folder"
                        : S_ISREG(info.st_mode)  ? "a regular file"
                        : S_ISFIFO(info.st_mode) ? "a named pipe (fifo)"
                                                 : "no character device";
  return strPath + " is " + pszWhat + ", not a MIDI device";
}
