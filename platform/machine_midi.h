// The machine's own MIDI devices, as the platform that the program is built
// for has them: ports given by path where the system has them, and the ports
// that the system lists (ALSA, WinMM, Web MIDI). Each platform makes its own
// in a machine_midi.cpp of its backend's folder, and the build compiles the
// one for its platform, so that nothing above platform/ names a backend.
#pragma once

#include "platform/midi_driver.h"

#include <memory>
#include <string>
#include <vector>

class CMachineMidi {
public:
  virtual ~CMachineMidi() = default;

  // The drivers in the order that their devices are listed: ports given by
  // path first, the system's ports last, since those may come and go while
  // the program runs and must not move the others.
  virtual std::vector<CMidiDriver*> Drivers() = 0;
  // Adds a port given by path, for input and output; returns its device id
  // among the devices of Drivers(), the same in both directions, or -1
  // where the platform has no ports by path.
  virtual int AddPortPath(const std::string& strPath) {
    (void)strPath;
    return -1;
  }
  // Lists the system's ports anew (Rescan Device), for a backend that keeps
  // its lists between calls; the others list anew at every count.
  virtual void Rescan() {}
};

// The machine's MIDI devices on this platform.
std::unique_ptr<CMachineMidi> MakeMachineMidi();
