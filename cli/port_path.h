// What a port given by path is, before anything opens it.
#pragma once

#include <string>

// What keeps strPath from being a port: "no such device: PATH" when it does
// not exist, "PATH is a folder, not a MIDI device" (a regular file, a named
// pipe) when it is no device; empty when it may be one (serial lines, ptys
// and raw MIDI devices are character devices). *pbMissing, when given, is
// set when the path names nothing (a device unplugged).
std::string PortPathProblem(const std::string& strPath, bool* pbMissing = nullptr);

// True when two paths name one device ("/dev/../dev/pts/4" and
// "/dev/pts/4"): the same spelling, or the same character device.
bool IsSamePortDevice(const std::string& strPath, const std::string& strOther);
