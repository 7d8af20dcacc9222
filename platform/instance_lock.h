// A lock that one process of the user holds under a name: a lock file in the
// user's runtime folder ($XDG_RUNTIME_DIR, else a private folder of the user
// under the temp directory), held with flock. It lasts until the object goes
// or the process ends, however it ends: the operating system drops the lock
// with the process's last descriptor of the file.
#pragma once

#include <string>

class CInstanceLock {
public:
  CInstanceLock() = default;
  ~CInstanceLock(); // releases a lock held
  CInstanceLock(const CInstanceLock&) = delete;
  CInstanceLock& operator=(const CInstanceLock&) = delete;

  // Takes the lock of strName, giving up one held before. False when
  // another holder has it (another object of this process included) or the
  // lock file cannot be made.
  bool TryLock(const std::string& strName);

private:
  void Release();

#if defined(_WIN32)
  void* m_hMutex = nullptr; // a named mutex (platform/windows/instance_lock.cpp)
#else
  int m_fd = -1;
#endif
};
