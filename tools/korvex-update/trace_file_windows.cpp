#include "tools/korvex-update/trace_file.h"

#include "platform/windows/wide_text.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool OpenTraceFile(const std::string& strPath, CTraceFile& file, std::string& strError) {
  // The path is UTF-8, which the narrow call would take in the ANSI code page.
  const int fd = _wopen(WideFromUtf8(strPath).c_str(),
                        _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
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
