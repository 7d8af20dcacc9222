#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Longest name taken: file names have room for 255 bytes.
constexpr size_t MAX_NAME_LENGTH = 200;

// The folder is ours alone: a real folder (not a link), owned by the user,
// with no access for others.
bool IsPrivateFolder(int fdFolder) {
  struct stat info;
  return fstat(fdFolder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

int OpenFolder(const std::string& strPath) {
  return open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder that holds the lock files, opened; -1 when there is none safe.
int OpenLockFolder() {
  const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
  if (pszRuntime && pszRuntime[0] == '/') {
    const int fd = OpenFolder(pszRuntime);
    if (fd >= 0 && IsPrivateFolder(fd))
      return fd;
    if (fd >= 0)
      close(fd);
  }
  const char* pszTemp = std::getenv("TMPDIR");
  std::string strPath = pszTemp && pszTemp[0] == '/' ? pszTemp : "/tmp";
  strPath += "/korvex-updater-" + std::to_string(geteuid());
  // Made here, or made before by this user: anything else (a link, a folder
  // of another user, one that others may enter) is refused, since the temp
  // directory is shared.
  if (mkdir(strPath.c_str(), 0700) != 0 && errno != EEXIST)
    return -1;
  const int fd = OpenFolder(strPath);
  if (fd >= 0 && IsPrivateFolder(fd))
    return fd;
  if (fd >= 0)
    close(fd);
  return -1;
}

// The name's file: letters, digits, '.', '-' and '_' stay, anything else
// becomes '_', so no name can leave the folder.
std::string LockFileName(const std::string& strName) {
  std::string strFile;
  for (const char ch : strName) {
    const bool bSafe = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '_';
    strFile += bSafe ? ch : '_';
  }
  return strFile + ".lock";
}

} // namespace

CInstanceLock::~CInstanceLock() { Release(); }

void CInstanceLock::Release() {
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
}

bool CInstanceLock::TryLock(const std::string& strName) {
  Release();
  if (strName.empty() || strName.size() > MAX_NAME_LENGTH)
    return false;
  const int fdFolder = OpenLockFolder();
  if (fdFolder < 0)
    return false;
  const int fd = openat(fdFolder, LockFileName(strName).c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  close(fdFolder);
  if (fd < 0)
    return false;
  // flock belongs to this open of the file: a second open, in this process
  // or another, cannot take it while this one holds it.
  int nResult;
  while ((nResult = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (nResult != 0) {
    close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}
