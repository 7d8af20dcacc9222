// One korvex-update that korvex-update --all starts for a device: its
// command line as an argument vector (no shell sees a port's name), its
// standard input empty, its standard output read line by line and its
// standard error kept, its end awaited without blocking the others.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class CChildUpdate {
public:
  CChildUpdate() = default;
  // A child still running is killed and waited for: no path leaves one
  // behind.
  ~CChildUpdate();
  CChildUpdate(const CChildUpdate&) = delete;
  CChildUpdate& operator=(const CChildUpdate&) = delete;

  // Starts strProgram with the arguments; false, with strError set, when
  // it cannot be started.
  bool Start(const std::string& strProgram, const std::vector<std::string>& args,
             std::string& strError);
  bool IsRunning() const { return m_pid > 0 && m_nStatus < 0; }
  void Signal(int nSignal);
  // The next whole line of its standard output, without its newline;
  // false when none is there yet.
  bool TakeLine(std::string& strLine);
  // Its exit status, 128 + the signal that ended it; -1 while it runs.
  int Status() const { return m_nStatus; }
  const std::string& ErrText() const { return m_strErr; }

  // Waits up to nTimeoutMs for output or the end of any of the children
  // (less when one is ready), then reads what each has written and notes
  // each one that ended.
  static void Pump(const std::vector<CChildUpdate*>& children, int nTimeoutMs);

private:
  void Read(int& fd, std::string& strInto);
  void ReapIfEnded();

  pid_t m_pid = -1;
  int m_fdOut = -1;
  int m_fdErr = -1;
  std::string m_strOut; // read and not yet taken
  std::string m_strErr;
  int m_nStatus = -1;
};
