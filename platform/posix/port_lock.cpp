#include "platform/posix/port_lock.h"

#include "platform/posix/device_holds.h"
#include "platform/posix/system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* SHARED_FOLDERS[] = {"/run/lock", "/tmp"};

// The shared folder, opened: root's, and where others may write, sticky, so
// that nobody can remove or replace a lock file of another user. -1 when
// there is none.
int OpenSharedFolder(std::string& strFolder) {
  for (const char* pszFolder : SHARED_FOLDERS) {
    const int fd = open(pszFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_uid == 0 &&
        ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX))) {
      strFolder = pszFolder;
      return fd;
    }
    close(fd);
  }
  return -1;
}

// A lock file's owner, as the failures name it.
std::string Owner(const struct stat& info) { return "user " + std::to_string(info.st_uid); }

std::string NotRegularText(const std::string& strPath, const struct stat& info) {
  return "the lock file " + strPath + " is not a regular file (it belongs to " + Owner(info) +
         "): remove it";
}

// Why the lock file at strPath (strName in the folder) failed to open with
// nError, with its owner where the folder tells it.
std::string OpenFailureText(int fdFolder, const std::string& strName, const std::string& strPath,
                            int nError) {
  struct stat info;
  const bool bKnown = fstatat(fdFolder, strName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  const std::string strFile = "the lock file " + strPath;
  if (bKnown && S_ISLNK(info.st_mode))
    return strFile + " is a symbolic link of " + Owner(info) + ": remove it";
  if (bKnown && !S_ISREG(info.st_mode))
    return NotRegularText(strPath, info);
  if (bKnown && (nError == EACCES || nError == EPERM))
    return strFile + " belongs to " + Owner(info) + " and cannot be opened: remove it";
  return strFile + (bKnown ? " of " + Owner(info) : std::string()) +
         " cannot be opened: " + std::strerror(nError);
}

// Opens the port's lock file in the folder, for writing where this user
// may, made readable for every user when this call makes it. Never
// follows a link, never waits (a fifo), keeps only a regular file; -errno
// on failure, with strWhy set.
int OpenLockFile(int fdFolder, const std::string& strName, const std::string& strPath,
                 std::string& strWhy) {
  constexpr int FLAGS = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  // Made by another copy between the two opens: open it again.
  for (int nTry = 0; nTry < 3; ++nTry) {
    int fd = openat(fdFolder, strName.c_str(), O_RDWR | FLAGS);
    if (fd < 0 && (errno == EACCES || errno == EPERM))
      fd = openat(fdFolder, strName.c_str(), O_RDONLY | FLAGS); // another user's: lock only
    if (fd < 0 && errno == ENOENT) {
      fd = openat(fdFolder, strName.c_str(), O_RDWR | O_CREAT | O_EXCL | FLAGS, 0644);
      if (fd < 0 && errno == EEXIST)
        continue;
      if (fd >= 0)
        fchmod(fd, 0644); // whatever the umask: every user's copy must open it
    }
    if (fd < 0) {
      const int nError = errno;
      strWhy = OpenFailureText(fdFolder, strName, strPath, nError);
      return -nError;
    }
    struct stat info;
    const bool bStat = fstat(fd, &info) == 0;
    const int nError = errno;
    if (!bStat || !S_ISREG(info.st_mode)) {
      close(fd);
      strWhy = !bStat ? "the lock file " + strPath + " cannot be read: " + std::strerror(nError)
                      : NotRegularText(strPath, info);
      return -EINVAL;
    }
    return fd;
  }
  strWhy = "the lock file " + strPath + " keeps being replaced";
  return -EAGAIN;
}

// Writes the holder's pid and program name into the lock file it holds,
// where the file is this user's: a record is believed only from a process
// of the file's owner, so one in another user's file (root's, run with
// sudo) would not be.
void WriteHolder(int fd) {
  struct stat info;
  if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR || fstat(fd, &info) != 0 ||
      info.st_uid != geteuid() || ftruncate(fd, 0) != 0)
    return;
  const std::string strRecord = std::to_string(getpid()) + " " + ProgramName() + "\n";
  if (pwrite(fd, strRecord.data(), strRecord.size(), 0) < 0)
    ftruncate(fd, 0);
}

// Who holds the lock file at strPath, from its record: "held by NAME, pid
// N"; empty when there is none, the record is not one, or its process has
// gone. The file may be another user's: only a pid and a plain name are
// taken, and only from a record whose process belongs to the file's owner,
// who alone can have written it; any other is said to be untrustworthy.
std::string ReadHolder(int fd, const std::string& strPath) {
  char szRecord[80] = {};
  const ssize_t nRead = pread(fd, szRecord, sizeof szRecord - 1, 0);
  if (nRead <= 0)
    return std::string();
  char* pEnd = nullptr;
  const long nPid = std::strtol(szRecord, &pEnd, 10);
  if (nPid <= 0 || *pEnd != ' ')
    return std::string();
  std::string strName;
  for (const char* p = pEnd + 1; *p != '\n'; ++p) {
    const char ch = *p;
    const bool bPlain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '.';
    if (!bPlain || strName.size() >= 32)
      return std::string();
    strName += ch;
  }
  if (strName.empty())
    return std::string();
  struct stat info = {};
  uid_t nOwner;
  if (!ProcessOwner(pid_t(nPid), nOwner))
    return std::string(); // the process has gone
  if (fstat(fd, &info) != 0 || nOwner != info.st_uid)
    return "the record in the lock file " + strPath + " cannot be trusted: its pid " +
           std::to_string(nPid) + " is no process of the file's owner, " + Owner(info);
  return "held by " + strName + ", pid " + std::to_string(nPid);
}

// Takes the machine-wide lock of a port: its descriptor, or -EBUSY when
// another process holds it, another -errno when it cannot be taken; strWhy
// says why.
int LockPort(dev_t nDevice, std::string& strWhy) {
  std::string strFolder;
  const int fdFolder = OpenSharedFolder(strFolder);
  if (fdFolder < 0) {
    strWhy = "no folder can keep the port locks: /run/lock and /tmp are missing or not root's "
             "sticky folders";
    return -ENOENT;
  }
  const std::string strName = "korvex-port-" + std::to_string(DeviceMajor(nDevice)) + "-" +
                              std::to_string(DeviceMinor(nDevice)) + ".lock";
  const std::string strPath = strFolder + "/" + strName;
  const int fd = OpenLockFile(fdFolder, strName, strPath, strWhy);
  close(fdFolder);
  if (fd < 0)
    return fd;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    const int nError = errno == EWOULDBLOCK ? EBUSY : errno;
    strWhy = nError == EBUSY ? ReadHolder(fd, strPath)
                             : "the lock file " + strPath + " cannot be locked: " +
                                   std::strerror(nError);
    close(fd);
    return -nError;
  }
  WriteHolder(fd);
  return fd;
}

// The ports this process holds, each with its lock.
CDeviceHolds<int>& HeldPorts() {
  static CDeviceHolds<int> s_held;
  return s_held;
}

} // namespace

int CPortHold::Take(dev_t nDevice) {
  Release();
  m_strFailure.clear();
  const int nResult = HeldPorts().Hold(nDevice, [this, nDevice](int& fdLock) {
    fdLock = LockPort(nDevice, m_strFailure);
    return fdLock < 0 ? fdLock : 0;
  });
  if (nResult != 0)
    return nResult;
  m_nDevice = nDevice;
  m_bHeld = true;
  return 0;
}

void CPortHold::Release() {
  if (!m_bHeld)
    return;
  m_bHeld = false;
  // The record goes before the lock: no later holder's record is emptied.
  HeldPorts().Release(m_nDevice, [](int& fdLock) {
    if ((fcntl(fdLock, F_GETFL) & O_ACCMODE) == O_RDWR)
      ftruncate(fdLock, 0);
    close(fdLock);
  });
}
