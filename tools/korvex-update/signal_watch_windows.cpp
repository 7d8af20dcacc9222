#include "tools/korvex-update/signal_watch.h"

#include <csignal>
#include <cstdio>

namespace {

// The C runtime runs the SIGINT handler (Ctrl+C, Ctrl+Break) on a thread
// of its own, not inside another thread's code, so the watch's lock may be
// taken there.
std::mutex g_watchLock;
CSignalWatch* g_pWatch = nullptr;

void OnSignal(int nSignal) {
  std::lock_guard<std::mutex> guard(g_watchLock);
  if (g_pWatch)
    g_pWatch->Record(nSignal);
}

} // namespace

// Windows has no file-size signal, and a closed standard handle is no
// number that a later open takes.
void PrepareProcess() {}

CSignalWatch::CSignalWatch() {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::lock_guard<std::mutex> guard(g_watchLock);
  g_pWatch = this;
}

CSignalWatch::~CSignalWatch() {
  std::lock_guard<std::mutex> guard(g_watchLock);
  if (g_pWatch == this)
    g_pWatch = nullptr;
}

bool CSignalWatch::ReadAnswer(char* szLine, size_t nSize) {
  // Ctrl+C ends the console's read.
  const bool bRead = std::fgets(szLine, int(nSize), stdin) != nullptr;
  return bRead && !EndingSignal();
}
