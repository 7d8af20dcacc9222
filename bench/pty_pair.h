// A pseudo-terminal whose slave side is a port given by path and whose
// master side a thread drains and throws away: a line that takes every byte,
// at once or, with nSlowBytesPerMs, no faster than that.
#pragma once

#include "platform/thread.h"

#include <cstddef>
#include <string>

class CDrainedPty {
public:
  explicit CDrainedPty(size_t nSlowBytesPerMs = 0);
  ~CDrainedPty();
  CDrainedPty(const CDrainedPty&) = delete;
  CDrainedPty& operator=(const CDrainedPty&) = delete;

  bool IsOpen() const { return m_bOpen; }
  const std::string& Path() const { return m_strPath; }

private:
  static unsigned DrainProc(void* pParam);

  const size_t m_nSlowBytesPerMs;
  int m_fdMaster = -1;
  int m_fdSlave = -1; // held open, so that the port's open and close never hang up the line
  int m_anWake[2] = {-1, -1};
  bool m_bOpen = false;
  std::string m_strPath;
  CThread m_thread;
};
