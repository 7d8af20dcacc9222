/*
 * Runs a program through posix_spawn with its two outputs on pipes, and gathers what it writes
 * without a thread per child. After Start, the caller keeps calling Pump, which polls the open
 * pipes of the children given, appends the bytes to m_strOut and m_strErr and then reaps each
 * child whose pipes have both ended. TakeLine and Status only look at what Pump has stored, so
 * neither changes between two calls of it. No lock guards this state.
 */
#include "tools/korvex-update/child_update.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

CChildUpdate::~CChildUpdate() {
  // A reaped child is not running here, so its pid, which the system may have given to another
  // process, gets no signal.
  if (IsRunning()) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  for (int fd : {m_fdOut, m_fdErr})
    if (fd >= 0)
      close(fd);
}

bool CChildUpdate::Start(const std::string& strProgram, const std::vector<std::string>& args,
                         std::string& strError) {
  int anOut[2], anErr[2];
  // Without O_CLOEXEC a child started later would inherit these ends, and a write end held there
  // would keep this pipe from ending. The dup2 copies below do not carry the flag.
  if (pipe2(anOut, O_CLOEXEC) != 0) {
    strError = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(anErr, O_CLOEXEC) != 0) {
    strError = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(anOut[0]);
    close(anOut[1]);
    return false;
  }
  std::vector<std::string> all = {strProgram};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, which must stay unchanged until the spawn.
  for (std::string& strArg : all)
    argv.push_back(strArg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, anOut[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, anErr[1], STDERR_FILENO);
  // The child answers signals as a program started from a shell does,
  // whatever this one blocks or ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH})
    sigaddset(&defaults, nSignal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int nError =
      posix_spawn(&m_pid, strProgram.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While a write end stayed open here, reading would never reach the end and the child would
  // never be reaped.
  close(anOut[1]);
  close(anErr[1]);
  if (nError != 0) {
    m_pid = -1;
    close(anOut[0]);
    close(anErr[0]);
    strError = "cannot start " + strProgram + ": " + std::strerror(nError);
    return false;
  }
  m_fdOut = anOut[0];
  m_fdErr = anErr[0];
  return true;
}

void CChildUpdate::Signal(int nSignal) {
  if (IsRunning())
    kill(m_pid, nSignal);
}

// With "a\nb" read so far, this gives "a" and keeps "b" until its newline or the child's end.
bool CChildUpdate::TakeLine(std::string& strLine) {
  const size_t nEnd = m_strOut.find('\n');
  if (nEnd == std::string::npos)
    return false;
  strLine = m_strOut.substr(0, nEnd);
  m_strOut.erase(0, nEnd + 1);
  return true;
}

void CChildUpdate::Read(int& fd, std::string& strInto) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    strInto.append(buffer, size_t(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // The -1 takes the pipe out of the next poll and, once both have it, lets ReapIfEnded go on.
    close(fd);
    fd = -1;
  }
}

void CChildUpdate::ReapIfEnded() {
  // Both outputs end only as the process ends, so the wait is short.
  if (m_pid <= 0 || m_nStatus >= 0 || m_fdOut >= 0 || m_fdErr >= 0)
    return;
  int nStatus = 0;
  while (waitpid(m_pid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  // Exit code 3 gives 3; an end by SIGKILL (9) gives 137.
  m_nStatus = WIFEXITED(nStatus)     ? WEXITSTATUS(nStatus)
              : WIFSIGNALED(nStatus) ? 128 + WTERMSIG(nStatus)
                                     : 255;
  // A last line without its newline is still a line.
  if (!m_strOut.empty() && m_strOut.back() != '\n')
    m_strOut += '\n';
}

void CChildUpdate::Pump(const std::vector<CChildUpdate*>& children, int nTimeoutMs) {
  std::vector<pollfd> fds;
  std::vector<std::pair<CChildUpdate*, bool>> owners; // the child, and true for stdout
  for (CChildUpdate* pChild : children) {
    for (const bool bOut : {true, false}) {
      const int fd = bOut ? pChild->m_fdOut : pChild->m_fdErr;
      if (fd >= 0) {
        fds.push_back({fd, POLLIN, 0});
        owners.push_back({pChild, bOut});
      }
    }
  }
  if (poll(fds.data(), fds.size(), nTimeoutMs) > 0) {
    for (size_t i = 0; i < fds.size(); ++i) {
      // A closed pipe may report POLLHUP without POLLIN, and only a read then finds its end.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      CChildUpdate& child = *owners[i].first;
      if (owners[i].second)
        child.Read(child.m_fdOut, child.m_strOut);
      else
        child.Read(child.m_fdErr, child.m_strErr);
    }
  }
  for (CChildUpdate* pChild : children)
    pChild->ReapIfEnded();
}
