// A lock that one process of the user holds under a name. It lasts until the
// object goes or the process ends, however it ends. On POSIX systems it is
// a lock file in a folder of the user's alone ($XDG_RUNTIME_DIR; else
// korvex-updater-UID under the temp directory; else korvex-updater in the
// user's cache folder, $XDG_CACHE_HOME or ~/.cache) held with flock, which the
// operating system drops with the process's last descriptor of the file
// (platform/posix/instance_lock.cpp); on Windows a named mutex
// (platform/windows/instance_lock.cpp); in the browser a Web Lock of the
// page's origin, which goes with the tab (platform/web/).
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
  // Why the last TryLock could not even try: no folder for the lock files
  // can be used (each folder tried and why). Empty when it tried (another
  // holder may have the lock).
  const std::string& FolderProblem() const { return m_strFolderProblem; }
  // What is wrong with the lock file of the name the last TryLock tried
  // (a link, not a regular file, it cannot be opened), with its path;
  // empty when it could be tried. Another name may still be locked.
  const std::string& FileProblem() const { return m_strFileProblem; }

private:
  void Release();

  std::string m_strFolderProblem;
  std::string m_strFileProblem;

#if defined(_WIN32)
  void* m_hMutex = nullptr;
#elif defined(__EMSCRIPTEN__)
  int m_nLockToken = 0;
#else
  int m_fd = -1;
#endif
};
