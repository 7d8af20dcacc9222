// The instance lock on Windows: a named mutex in the session's local
// namespace. The name is taken while any handle to it is open, so the
// system frees it when the process ends, however it ends.
#include "platform/instance_lock.h"

#include <windows.h>

CInstanceLock::~CInstanceLock() { Release(); }

void CInstanceLock::Release() {
  if (m_hMutex)
    CloseHandle(m_hMutex);
  m_hMutex = nullptr;
}

bool CInstanceLock::TryLock(const std::string& strName) {
  Release();
  if (strName.empty())
    return false;
  // A name that exists as another kind of object, or cannot be made at
  // all, gives no handle: taken, like one that exists.
  HANDLE hMutex = CreateMutexA(nullptr, TRUE, strName.c_str());
  if (!hMutex)
    return false;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(hMutex);
    return false;
  }
  m_hMutex = hMutex;
  return true;
}
