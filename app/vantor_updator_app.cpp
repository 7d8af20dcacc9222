#include "app/vantor_updator_app.h"

bool CVantorUpdatorApp::ClaimInstanceNumber() {
  for (int n = 1; n <= MAX_INSTANCES; ++n) {
    // A name that cannot be locked at all counts as taken, like a held one.
    if (m_hInstanceMutex.TryLock(InstanceName(n))) {
      m_nInstanceNo = n;
      return true;
    }
  }
  return false;
}
