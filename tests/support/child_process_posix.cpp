/*
 * Runs a program and captures its output, with a deadline on each wait a test makes. The
 * constructor spawns the child; when that fails it does not throw but leaves m_pid at -1. Pump
 * does the reading for both streams, and ReadLine, WaitForOutput and Wait call it until their
 * condition or their deadline is met. No thread reads in between, so what the child writes reaches
 * Out and Err only through those calls.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

// Cut down to whole milliseconds, so 0.4 ms left gives 0. Never negative, which poll would take as
// a wait without limit.
int MsLeft(Clock::time_point deadline) {
  const auto n = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return n > 0 ? static_cast<int>(n) : 0;
}
} // namespace

CChildProcess::CChildProcess(const std::string& strProgram, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment, int nTerminalColumns) {
  int anOut[2], anErr[2];
  if (nTerminalColumns > 0) {
    // The master reads like the output pipe; the slave is both ends for the child.
    const int fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* pszSlave = fdMaster >= 0 && grantpt(fdMaster) == 0 && unlockpt(fdMaster) == 0
                               ? ptsname(fdMaster)
                               : nullptr;
    const int fdSlave = pszSlave ? open(pszSlave, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (fdSlave < 0) {
      if (fdMaster >= 0)
        close(fdMaster);
      return;
    }
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(nTerminalColumns);
    ioctl(fdMaster, TIOCSWINSZ, &size);
    anOut[0] = fdMaster;
    anOut[1] = fdSlave;
    m_fdTerminal = fdMaster;
  } else if (pipe2(anOut, O_CLOEXEC) != 0) {
    return;
  }
  if (pipe2(anErr, O_CLOEXEC) != 0) {
    close(anOut[0]);
    close(anOut[1]);
    return;
  }
  std::vector<std::string> env;
  for (char** pp = environ; *pp; ++pp) {
    const std::string strEntry = *pp;
    const std::string strName = strEntry.substr(0, strEntry.find('='));
    // The name is compared with its equals sign: HOME=/tmp replaces HOME but leaves HOMEDIR in
    // place.
    bool bReplaced = false;
    for (const std::string& strOverride : environment)
      bReplaced |= strOverride.compare(0, strName.size() + 1, strName + "=") == 0;
    if (!bReplaced)
      env.push_back(strEntry);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  // The pointers lead into the strings of allArgs and env, which must stay unchanged until
  // posix_spawn returns.
  std::vector<char*> argv, envp;
  std::vector<std::string> allArgs = {strProgram};
  allArgs.insert(allArgs.end(), args.begin(), args.end());
  for (std::string& s : allArgs)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : env)
    envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The dup2 copies lose close-on-exec while the originals keep it, so those close when the
  // program starts.
  posix_spawn_file_actions_adddup2(&actions, anOut[1], 1);
  posix_spawn_file_actions_adddup2(&actions, anErr[1], 2);
  if (m_fdTerminal >= 0)
    posix_spawn_file_actions_adddup2(&actions, anOut[1], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (posix_spawn(&m_pid, strProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With these ends still open here, reading would never reach the end of the output.
  close(anOut[1]);
  close(anErr[1]);
  m_fdOut = anOut[0];
  m_fdErr = anErr[0];
}

CChildProcess::~CChildProcess() {
  // A negative status means not yet reaped. The test of m_pid matters, as kill with -1 signals
  // every process it may.
  if (m_pid > 0 && m_nStatus < 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_fdOut >= 0)
    close(m_fdOut);
  if (m_fdErr >= 0)
    close(m_fdErr);
}

bool CChildProcess::Pump(int nTimeoutMs) {
  pollfd fds[2] = {{m_fdOut, POLLIN, 0}, {m_fdErr, POLLIN, 0}};
  if (m_fdOut < 0 && m_fdErr < 0)
    return false;
  if (poll(fds, 2, nTimeoutMs) <= 0)
    return true;
  int* apFd[2] = {&m_fdOut, &m_fdErr};
  std::string* apText[2] = {&m_strOut, &m_strErr};
  for (int i = 0; i < 2; ++i) {
    if (*apFd[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
      continue;
    char buffer[4096];
    // Zero bytes and an error both count as the end: on Linux a pty's master fails with EIO once
    // the slave side is closed.
    const ssize_t n = read(*apFd[i], buffer, sizeof buffer);
    if (n > 0) {
      apText[i]->append(buffer, static_cast<size_t>(n));
    } else {
      // The terminal is the same descriptor as m_fdOut, so it is closed once, and Type and
      // ResizeTerminal do nothing from then on.
      if (*apFd[i] == m_fdTerminal)
        m_fdTerminal = -1;
      close(*apFd[i]);
      *apFd[i] = -1;
    }
  }
  return m_fdOut >= 0 || m_fdErr >= 0;
}

bool CChildProcess::ReadLine(std::string& strLine, uint32_t nTimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
  for (;;) {
    // With "a\nb\n" the first call finds 1, returns "a" and continues from 2. A last line without
    // a newline is not returned but stays in m_strOut.
    const size_t nEnd = m_strOut.find('\n', m_nOutRead);
    if (nEnd != std::string::npos) {
      strLine = m_strOut.substr(m_nOutRead, nEnd - m_nOutRead);
      m_nOutRead = nEnd + 1;
      return true;
    }
    if (m_fdOut < 0 || MsLeft(deadline) == 0)
      return false;
    Pump(MsLeft(deadline));
  }
}

bool CChildProcess::WaitForOutput(const std::string& strText, uint32_t nTimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
  while (m_strOut.find(strText) == std::string::npos) {
    if (m_fdOut < 0 || MsLeft(deadline) == 0)
      return false;
    Pump(MsLeft(deadline));
  }
  return true;
}

int CChildProcess::Wait(uint32_t nTimeoutMs) {
  if (m_pid <= 0)
    return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
  while (m_nStatus < 0) {
    int nRaw = 0;
    if (waitpid(m_pid, &nRaw, WNOHANG) == m_pid) {
      // SIGTERM, 15, gives 143. The status is kept, so a later Wait does not ask for a reaped
      // child again.
      m_nStatus = WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : 128 + WTERMSIG(nRaw);
      break;
    }
    if (MsLeft(deadline) == 0)
      return -1;
    // Reading keeps a chatty child from blocking on a full pipe.
    if (!Pump(std::min(MsLeft(deadline), 20)))
      usleep(1000);
  }
  // The child may have left output in the pipes; a descendant holding them open delays this only
  // until the deadline.
  while (Pump(MsLeft(deadline))) {
    if (MsLeft(deadline) == 0)
      break;
  }
  return m_nStatus;
}

void CChildProcess::Type(const std::string& strText) {
  if (m_fdTerminal >= 0 && write(m_fdTerminal, strText.data(), strText.size()) < 0)
    m_strErr += "(typing failed)";
}

void CChildProcess::ResizeTerminal(int nColumns) {
  if (m_fdTerminal < 0)
    return;
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(nColumns);
  ioctl(m_fdTerminal, TIOCSWINSZ, &size);
}

void CChildProcess::Signal(int nSignal) {
  // Once the child is reaped, its pid may belong to another process.
  if (m_pid > 0 && m_nStatus < 0)
    kill(m_pid, nSignal);
}
