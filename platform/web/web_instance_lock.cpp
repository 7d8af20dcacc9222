// Instance locks as Web Locks: each tab of the page is a copy of the program,
// and a lock of the page's origin is held under the name for as long as the
// object lives or the tab is open. The browser releases it when the tab goes,
// however it goes.
#include "platform/instance_lock.h"

#include <emscripten.h>

#include <condition_variable>
#include <mutex>

namespace {
// A lock request on its way: the page answers it later, on its main thread.
struct CLockRequest {
  std::mutex lock;
  std::condition_variable answered;
  bool bAnswered = false;
  int nToken = 0;
};
} // namespace

extern "C" {
// Asks for the lock without waiting for it; the answer comes through
// korvex_web_lock_answer with pRequest.
void korvex_web_lock_request(const char* pszName, void* pRequest);
void korvex_web_lock_release(int nToken);

// nToken: > 0 the lock is held under it, 0 another holder has it.
EMSCRIPTEN_KEEPALIVE void korvex_web_lock_answer(void* pRequest, int nToken) {
  auto* pAnswer = static_cast<CLockRequest*>(pRequest);
  std::lock_guard<std::mutex> guard(pAnswer->lock);
  pAnswer->nToken = nToken;
  pAnswer->bAnswered = true;
  pAnswer->answered.notify_all();
}
}

CInstanceLock::~CInstanceLock() { Release(); }

bool CInstanceLock::TryLock(const std::string& strName) {
  Release();
  CLockRequest request;
  korvex_web_lock_request(strName.c_str(), &request);
  std::unique_lock<std::mutex> guard(request.lock);
  request.answered.wait(guard, [&] { return request.bAnswered; });
  m_nLockToken = request.nToken;
  return m_nLockToken > 0;
}

void CInstanceLock::Release() {
  if (m_nLockToken > 0)
    korvex_web_lock_release(m_nLockToken);
  m_nLockToken = 0;
}
