#include "app/vantor_updator_app.h"

bool CVantorUpdatorApp::ClaimInstanceNumber() {
  m_skippedLocks.clear();
  for (int n = 1; n <= MAX_INSTANCES; ++n) {
    // A name that cannot be locked at all counts as taken, like a held one.
    if (m_hInstanceMutex.TryLock(InstanceName(n))) {
      m_nInstanceNo = n;
      return true;
    }
    // No lock can be made at all: every number would fail the same way.
    if (IsLockFolderUnusable())
      return false;
    if (!m_hInstanceMutex.FileProblem().empty())
      m_skippedLocks.push_back("instance number " + std::to_string(n) + " skipped: " +
                               m_hInstanceMutex.FileProblem());
  }
  return false;
}

std::string CVantorUpdatorApp::RefusalText() const {
  if (IsLockFolderUnusable())
    return "No folder can keep the instance locks: " + m_hInstanceMutex.FolderProblem();
  return InstanceRefusalText();
}
