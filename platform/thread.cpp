/*
 * Runs a C-style procedure on a pthread, handing it over in a heap block that the new thread reads
 * by address and a later start reuses.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <new>

struct CThread::Impl {
  pthread_t thread;
  ThreadProcFn pfnProc;
  void* pParam;
};

namespace {
void* ThreadMain(void* pArg) {
  auto* pImpl = static_cast<CThread::Impl*>(pArg);
  pImpl->pfnProc(pImpl->pParam);
  return nullptr;
}
} // namespace

CThread::~CThread() {
  Join();
  delete m_pImpl;
}

bool CThread::Start(ThreadProcFn pfnProc, void* pParam) {
  // The old thread reads the block that is rewritten below, so it must end first.
  Join();
  if (!m_pImpl)
    m_pImpl = new (std::nothrow) Impl{};
  if (!m_pImpl)
    return false;
  m_pImpl->pfnProc = pfnProc;
  m_pImpl->pParam = pParam;
  m_bStarted = pthread_create(&m_pImpl->thread, nullptr, ThreadMain, m_pImpl) == 0;
  return m_bStarted;
}

void CThread::Join() {
  if (!m_bStarted)
    return;
  pthread_join(m_pImpl->thread, nullptr);
  m_bStarted = false;
}
