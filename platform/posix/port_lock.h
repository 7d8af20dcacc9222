// One updater per port, whoever runs it: a port is held through a lock file
// named after its device number in a folder that every user shares
// (/run/lock, else /tmp), locked with flock, so that the system releases it
// when the holder ends, however it ends. Nothing in the environment picks
// the folder: a copy run with sudo sees the lock of a desktop copy. The
// holds of one process are counted on one lock, so its own opens of a port
// it holds (an output opened for every message beside the input) succeed.
// Other users can make files in that folder: a lock file is opened so that
// nothing planted there (a link, a fifo, a file nobody may open) can hang or
// mislead the open, and every failure says which file and whose it is. The
// holder writes its pid and program name into the file while it holds it,
// so that a refused copy can say who has the port.
#pragma once

#include <sys/types.h>

#include <string>

class CPortHold {
public:
  CPortHold() = default;
  ~CPortHold() { Release(); }
  CPortHold(const CPortHold&) = delete;
  CPortHold& operator=(const CPortHold&) = delete;

  // Holds the port with device number nDevice (a character device's
  // st_rdev, taken from the opened device) for this process: 0; -EBUSY
  // when another process holds it; another negative errno when the lock
  // cannot be taken. After a failure FailureText() says why.
  int Take(dev_t nDevice);
  // Gives the hold back, if there is one.
  void Release();
  bool IsHeld() const { return m_bHeld; }
  dev_t Device() const { return m_nDevice; }
  // Why the last Take failed: "held by korvex-update, pid 1234" (empty when
  // the holder cannot be told), or what is wrong with the lock file, with
  // its path and owner.
  const std::string& FailureText() const { return m_strFailure; }

private:
  dev_t m_nDevice = 0;
  bool m_bHeld = false;
  std::string m_strFailure;
};
