// The application object: this copy's instance number, claimed through a
// family of named locks held for the life of the process.
#pragma once

#include "app/instance_name.h"
#include "platform/instance_lock.h"

class CVantorUpdatorApp {
public:
  // Claims the lowest number 1..MAX_INSTANCES that no running copy holds;
  // false when all are taken or no lock can be made (the caller then shows
  // RefusalText()).
  bool ClaimInstanceNumber();
  // Why the claim failed: the folder of the locks cannot be used (said
  // plainly: which folders and why), or InstanceRefusalText().
  std::string RefusalText() const;
  bool IsLockFolderUnusable() const { return !m_hInstanceMutex.FolderProblem().empty(); }
  int GetInstanceNo() const { return m_nInstanceNo; }

  CInstanceLock m_hInstanceMutex;
  int m_nInstanceNo = 0;
};
