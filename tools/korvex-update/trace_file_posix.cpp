/*
 * Finds the path's folder and opens the file in it by name. The checks come after the open and
 * read the descriptor, so they concern the very file that will be written. A refusal closes what
 * was opened, sets strError and leaves the caller's record untouched.
 */
#include "tools/korvex-update/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool OpenTraceFile(const std::string& strPath, CTraceFile& file, std::string& strError) {
  // "/t.txt" gives the folder "/" and the name "t.txt"; "t.txt" alone gives "." and itself.
  const size_t nSlash = strPath.rfind('/');
  const std::string strFolder =
      nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : strPath.substr(0, nSlash);
  const std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
  const int fdFolder = open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdFolder < 0) {
    strError = std::strerror(errno);
    return false;
  }
  // Non-blocking only for the open: a fifo without a reader fails at once.
  constexpr int FLAGS = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  // Creating uses O_EXCL, so a name that appears after the first open fails with EEXIST and gets
  // another try, three in all.
  for (int nTry = 0; nTry < 3 && fd < 0; ++nTry) {
    fd = openat(fdFolder, strName.c_str(), FLAGS);
    if (fd < 0 && errno == ENOENT) {
      fd = openat(fdFolder, strName.c_str(), FLAGS | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST)
        continue; // made between the two opens: open it again
    }
    break;
  }
  // fstat and close may overwrite errno before the message is chosen from it.
  const int nError = errno;
  struct stat folder;
  const bool bFolder = fstat(fdFolder, &folder) == 0;
  close(fdFolder);
  if (fd < 0) {
    strError = nError == ELOOP   ? "it is a symbolic link: name the file itself"
               : nError == ENXIO ? "it is a fifo that no program reads"
                                 : std::strerror(nError);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !bFolder) {
    strError = std::strerror(errno);
    close(fd);
    return false;
  }
  const bool bMine = info.st_uid == geteuid();
  // For uid 1000 in root's sticky, world-writable folder, a file of uid 1001 is refused and one of
  // root's passes.
  if (S_ISREG(info.st_mode) && !bMine && info.st_uid != folder.st_uid &&
      (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH)) {
    strError = "it belongs to user " + std::to_string(info.st_uid) +
               ", in a folder where every user may make files: name a file of your own";
    close(fd);
    return false;
  }
  // The writes that follow wait for the file, on a thread of their own.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd = fd;
  file.bEmptiable = S_ISREG(info.st_mode) && bMine;
  return true;
}
