// One updater per port, whoever runs it: a port is held through a lock file
// named after its device number in a folder that every user shares
// (/run/lock, else /tmp), locked with flock, so that the system releases it
// when the holder ends, however it ends. Nothing in the environment picks
// the folder: a copy run with sudo sees the lock of a desktop copy. The
// holds of one process are counted on one lock, so its own opens of a port
// it holds (an output opened for every message beside the input) succeed.
#pragma once

#include <sys/types.h>

class CPortHold {
public:
  CPortHold() = default;
  ~CPortHold() { Release(); }
  CPortHold(const CPortHold&) = delete;
  CPortHold& operator=(const CPortHold&) = delete;

  // Holds the port with device number nDevice (a character device's
  // st_rdev) for this process: 0; -EBUSY when another process holds it;
  // another negative errno when the lock cannot be taken.
  int Take(dev_t nDevice);
  // Gives the hold back, if there is one.
  void Release();
  bool IsHeld() const { return m_bHeld; }

private:
  dev_t m_nDevice = 0;
  bool m_bHeld = false;
};
