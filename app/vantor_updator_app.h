// The application object: this copy's instance number, claimed through a
// family of named locks held for the life of the process.
#pragma once

#include "app/instance_name.h"
#include "platform/instance_lock.h"

#include <string>
#include <vector>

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
  // The numbers the claim passed over because their lock file is wrong,
  // each with what is wrong with it ("instance number 1 skipped: the lock
  // file ... is a symbolic link: remove it").
  const std::vector<std::string>& SkippedLocks() const { return m_skippedLocks; }

  CInstanceLock m_hInstanceMutex;
  int m_nInstanceNo = 0;

private:
  std::vector<std::string> m_skippedLocks;
};
