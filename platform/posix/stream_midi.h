// Ports named by a path: a serial tty, a pty, a raw MIDI character device
// (character devices only).
// Each path is one device with an input and an output side; opening a side
// opens the path (a tty is put in raw mode), and closing it closes the path.
// A terminal gets back the settings it had when this process first opened
// it, when the last side open on it closes.
#pragma once

#include "platform/posix/channel_midi.h"

#include <mutex>
#include <string>
#include <vector>

// Puts the terminal on fd in raw mode for MIDI bytes: no echo, no line
// editing or signals, no translation of CR or NL, no software or hardware
// flow control, no hang-up on the last close. False when fd is no terminal
// or the mode cannot be set.
bool SetMidiRawMode(int fd);

// A new pseudo-terminal for a MIDI peer (the simulated Korvex, a test line):
// its slave side, at strSlavePath, is in raw mode and held open in fdSlave,
// so that a port that opens and closes the path for every message never
// hangs up the line; the master side is non-blocking. False, with nothing
// left open, when a step fails.
bool OpenMidiPty(int& fdMaster, int& fdSlave, std::string& strSlavePath);

// True when strPath names a pseudo-terminal (a node of the devpts file
// system): a line to a program such as korvex-sim, never to a device.
bool IsPseudoTerminal(const std::string& strPath);

class CStreamMidiBackend : public CChannelMidiBackend {
public:
  // Adds the port at strPath for input and output; returns its device id in
  // this backend, the same in both directions. A path added before keeps
  // its id.
  int AddPort(const std::string& strPath);

  // The device's name is its path. A path may be a real device's unless it
  // is a pseudo-terminal.
  int InGetNumDevs() override;
  std::string InGetDevName(int nDeviceId) override;
  bool InMayBeRealDevice(int nDeviceId) override;
  int OutGetNumDevs() override;
  std::string OutGetDevName(int nDeviceId) override;
  bool OutMayBeRealDevice(int nDeviceId) override;

protected:
  std::string DeviceKey(int nDeviceId, bool bInput) override;
  bool IsDeviceKey(int nDeviceId, bool bInput, const std::string& strKey) override;
  std::unique_ptr<CMidiByteChannel> NewChannel() override;

private:
  bool MayBeRealDevice(int nDeviceId);
  // The path at nDeviceId, nullptr when there is none; under m_pathLock.
  const std::string* Path(int nDeviceId) const;

  std::mutex m_pathLock; // guards m_paths
  std::vector<std::string> m_paths;
};
