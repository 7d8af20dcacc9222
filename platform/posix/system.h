// The few calls that the POSIX backends make in each system's own way. The
// system's folder defines them (platform/linux/system.cpp), so that another
// system adds its own file there and the POSIX files stay as they are.
#pragma once

#include <sys/types.h>

// A pipe whose both ends are non-blocking and closed on exec: anFds[0] reads,
// anFds[1] writes. False, with nothing open, when the system refused.
bool OpenNonBlockingPipe(int anFds[2]);

// True when the character device at pszPath is a pseudo-terminal.
bool IsPseudoTerminalNode(const char* pszPath);

// The parts of a device number.
unsigned DeviceMajor(dev_t nDevice);
unsigned DeviceMinor(dev_t nDevice);

// The running program's name, without its folder.
const char* ProgramName();

// The user that owns the running process nPid; false when it cannot be told
// (no such process).
bool ProcessOwner(pid_t nPid, uid_t& nOwner);
