#include "platform/posix/port_lock.h"

#include "platform/posix/device_holds.h"
#include "platform/posix/system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// The shared folder, opened: root's, and where others may write, sticky, so
// that nobody can remove or replace a lock file of another user. -1 when
// there is none.
int OpenSharedFolder() {
  for (const char* pszFolder : {"/run/lock", "/tmp"}) {
    const int fd = open(pszFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_uid == 0 &&
        ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX)))
      return fd;
    close(fd);
  }
  return -1;
}

// Opens the port's lock file in the folder, made readable for every user
// when this call makes it; -errno on failure.
int OpenLockFile(int fdFolder, const std::string& strName) {
  // Made by another copy between the two opens: open it again.
  for (int nTry = 0; nTry < 3; ++nTry) {
    int fd = openat(fdFolder, strName.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = openat(fdFolder, strName.c_str(),
                  O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST)
        continue;
      if (fd >= 0)
        fchmod(fd, 0644); // whatever the umask: every user's copy must open it
    }
    if (fd < 0)
      return -errno;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      return -EINVAL;
    }
    return fd;
  }
  return -EAGAIN;
}

// Takes the machine-wide lock of a port: its descriptor, or -EBUSY when
// another process holds it, another -errno when it cannot be taken.
int LockPort(dev_t nDevice) {
  const int fdFolder = OpenSharedFolder();
  if (fdFolder < 0)
    return -ENOENT;
  const std::string strName = "korvex-port-" + std::to_string(DeviceMajor(nDevice)) + "-" +
                              std::to_string(DeviceMinor(nDevice)) + ".lock";
  const int fd = OpenLockFile(fdFolder, strName);
  close(fdFolder);
  if (fd < 0)
    return fd;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    const int nError = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    return -nError;
  }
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
  const int nResult = HeldPorts().Hold(nDevice, [nDevice](int& fdLock) {
    fdLock = LockPort(nDevice);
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
  HeldPorts().Release(m_nDevice, [](int& fdLock) { close(fdLock); });
}
