/*
 * Answers a few system questions with Linux's own means: pipe2, the devpts magic number, the C
 * library's program name and /proc.
 */
#include "platform/posix/system.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

// pipe2 sets both flags as it makes the pipe, so a fork and exec on another thread cannot inherit
// the descriptors in between.
bool OpenNonBlockingPipe(int anFds[2]) { return pipe2(anFds, O_CLOEXEC | O_NONBLOCK) == 0; }

// Linux's pseudo-terminals are the nodes of the devpts file system.
bool IsPseudoTerminalNode(const char* pszPath) {
  struct statfs fs;
  return statfs(pszPath, &fs) == 0 && fs.f_type == DEVPTS_SUPER_MAGIC;
}

unsigned DeviceMajor(dev_t nDevice) { return major(nDevice); }
unsigned DeviceMinor(dev_t nDevice) { return minor(nDevice); }

const char* ProgramName() { return program_invocation_short_name; }

bool ProcessOwner(pid_t nPid, uid_t& nOwner) {
  struct stat info;
  // /proc/PID normally belongs to the process's effective user; when no process has that id, stat
  // fails and nOwner stays untouched.
  if (stat(("/proc/" + std::to_string(nPid)).c_str(), &info) != 0)
    return false;
  nOwner = info.st_uid;
  return true;
}
