#include "tools/korvex-update/signal_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

// The watch that signals are recorded in, and the pipe that wakes a read
// of the prompt's answer; both under the lock.
std::mutex g_watchLock;
CSignalWatch* g_pWatch = nullptr;
int g_anWakePipe[2] = {-1, -1};

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  // SIGCONT blocked still continues the process: only its news waits here.
  for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGCONT})
    sigaddset(&set, nSignal);
  return set;
}

void WaitForSignals() {
  const sigset_t set = HandledSignals();
  for (;;) {
    int nSignal = 0;
    if (sigwait(&set, &nSignal) != 0)
      continue;
    std::lock_guard<std::mutex> guard(g_watchLock);
    if (g_pWatch)
      g_pWatch->Record(nSignal);
    if (nSignal != SIGWINCH && nSignal != SIGCONT) {
      const char byWake = 1;
      // A full pipe already wakes the reader.
      [[maybe_unused]] const ssize_t n = write(g_anWakePipe[1], &byWake, 1);
    }
  }
}

// Once per process: the mask in this thread (and so in every later one),
// the wake pipe, and the thread that waits.
void StartOnce() {
  static std::once_flag s_started;
  std::call_once(s_started, [] {
    const sigset_t set = HandledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (pipe(g_anWakePipe) == 0) {
      for (int fd : g_anWakePipe)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(g_anWakePipe[1], F_SETFL, O_NONBLOCK);
      fcntl(g_anWakePipe[0], F_SETFL, O_NONBLOCK);
    }
    std::thread(WaitForSignals).detach();
  });
}

} // namespace

void PrepareProcess() {
  // The lowest free number is taken first: each open fills the one closed.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
      open("/dev/null", O_RDONLY);
  signal(SIGXFSZ, SIG_IGN);
}

CSignalWatch::CSignalWatch() {
  StartOnce();
  std::lock_guard<std::mutex> guard(g_watchLock);
  // What woke an earlier watch's read is no signal for this one.
  char abyDrop[64];
  while (read(g_anWakePipe[0], abyDrop, sizeof abyDrop) > 0) {
  }
  g_pWatch = this;
}

CSignalWatch::~CSignalWatch() {
  std::lock_guard<std::mutex> guard(g_watchLock);
  if (g_pWatch == this)
    g_pWatch = nullptr;
}

bool CSignalWatch::ReadAnswer(char* szLine, size_t nSize) {
  size_t nLength = 0;
  while (nLength + 1 < nSize) {
    if (EndingSignal() || HangUpSignal())
      return false;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_anWakePipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (fds[1].revents != 0)
      continue; // a signal: looked at above
    char ch;
    const ssize_t nRead = read(STDIN_FILENO, &ch, 1);
    if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (nRead <= 0)
      break;
    szLine[nLength++] = ch;
    if (ch == '\n')
      break;
  }
  szLine[nLength] = '\0';
  return nLength > 0;
}
