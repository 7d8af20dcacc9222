#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longest name taken: file names have room for 255 bytes.
constexpr size_t MAX_NAME_LENGTH = 200;

// Why the folder at fdFolder is not ours alone (a real folder, not a link,
// owned by the user, with no access for others); empty when it is.
std::string FolderFault(int fdFolder) {
  struct stat info;
  if (fstat(fdFolder, &info) != 0)
    return std::strerror(errno);
  if (!S_ISDIR(info.st_mode))
    return "not a folder";
  if (info.st_uid != geteuid())
    return "it belongs to another user";
  if ((info.st_mode & 077) != 0) {
    char szFault[64];
    std::snprintf(szFault, sizeof szFault, "others may use it (mode %04o)",
                  unsigned(info.st_mode & 07777));
    return szFault;
  }
  return std::string();
}

// Opens strPath as a folder of the user's alone, making it first when
// bMake; -1, with the reason added to strProblems, when it cannot serve.
int OpenPrivateFolder(const std::string& strPath, bool bMake, std::string& strProblems) {
  if (bMake && mkdir(strPath.c_str(), 0700) != 0 && errno != EEXIST) {
    strProblems += "; " + strPath + ": " + std::strerror(errno);
    return -1;
  }
  const int fd = open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const bool bLink = errno == ELOOP || errno == ENOTDIR;
    strProblems += "; " + strPath + ": " + (bLink ? "a link or not a folder" : std::strerror(errno));
    return -1;
  }
  const std::string strFault = FolderFault(fd);
  if (strFault.empty())
    return fd;
  close(fd);
  strProblems += "; " + strPath + ": " + strFault;
  return -1;
}

// The folder that holds the lock files, opened, its path in strFolder; -1
// when none can serve, with why each one tried could not in strProblems. The runtime folder
// first; then a folder of the user's under the temp directory, which
// anybody may have made first, since the temp directory is shared; then
// one in the user's cache folder.
int OpenLockFolder(std::string& strFolder, std::string& strProblems) {
  const auto Open = [&](const std::string& strPath, bool bMake) {
    const int fd = OpenPrivateFolder(strPath, bMake, strProblems);
    if (fd >= 0)
      strFolder = strPath;
    return fd;
  };
  const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
  if (pszRuntime && pszRuntime[0] == '/') {
    const int fd = Open(pszRuntime, false);
    if (fd >= 0)
      return fd;
  }
  const char* pszTemp = std::getenv("TMPDIR");
  const std::string strTemp = pszTemp && pszTemp[0] == '/' ? pszTemp : "/tmp";
  int fd = Open(strTemp + "/korvex-updater-" + std::to_string(geteuid()), true);
  if (fd >= 0)
    return fd;
  const char* pszCache = std::getenv("XDG_CACHE_HOME");
  const char* pszHome = std::getenv("HOME");
  std::string strCache;
  if (pszCache && pszCache[0] == '/')
    strCache = pszCache;
  else if (pszHome && pszHome[0] == '/')
    strCache = std::string(pszHome) + "/.cache";
  if (!strCache.empty()) {
    mkdir(strCache.c_str(), 0700); // the user's own cache folder, if it is not there yet
    fd = Open(strCache + "/korvex-updater", true);
  }
  return fd;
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

// Opens the lock file strFile in the folder, made when missing: never
// through a link, and only a regular file; -1 when it cannot serve, with
// strFileProblem saying what is wrong with the file at strPath (a link,
// another kind of file, one that cannot be opened), or strFolderProblem
// what keeps the folder from making any (read-only, full).
int OpenLockFile(int fdFolder, const std::string& strFile, const std::string& strPath,
                 std::string& strFileProblem, std::string& strFolderProblem) {
  const int fd = openat(fdFolder, strFile.c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int nError = errno;
    if (nError == ELOOP)
      strFileProblem = "the lock file " + strPath + " is a symbolic link: remove it";
    else if (nError == EISDIR || nError == ENXIO)
      strFileProblem = "the lock file " + strPath + " is not a regular file: remove it";
    else if (nError == EACCES || nError == EPERM)
      strFileProblem = "the lock file " + strPath + " cannot be opened: remove it";
    else
      strFolderProblem = strFile + ": " + std::strerror(nError);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    strFileProblem = "the lock file " + strPath + " is not a regular file: remove it";
    return -1;
  }
  return fd;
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
  m_strFolderProblem.clear();
  m_strFileProblem.clear();
  if (strName.empty() || strName.size() > MAX_NAME_LENGTH)
    return false;
  std::string strFolder, strProblems;
  const int fdFolder = OpenLockFolder(strFolder, strProblems);
  if (fdFolder < 0) {
    m_strFolderProblem = strProblems.empty() ? "no folder to try" : strProblems.substr(2);
    return false;
  }
  // A bad file spoils its own name only: the others are still tried.
  const std::string strFile = LockFileName(strName);
  const int fd = OpenLockFile(fdFolder, strFile, strFolder + "/" + strFile, m_strFileProblem,
                              m_strFolderProblem);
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
