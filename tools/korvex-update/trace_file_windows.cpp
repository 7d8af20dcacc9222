/*
 * Opens or creates the trace file for appending, in binary mode so that line ends go out as given,
 * and marks it emptiable when it is a regular file.
 */
#include "tools/korvex-update/trace_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool OpenTraceFile(const std::string& strPath, CTraceFile& file, std::string& strError) {
  const int fd = _open(strPath.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    strError = std::strerror(errno);
    return false;
  }
  struct _stat info;
  file.fd = fd;
  file.bEmptiable = _fstat(fd, &info) == 0 && (info.st_mode & _S_IFREG);
  return true;
}
