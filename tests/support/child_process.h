// A program run as a child process by a test: its standard output and error
// captured, every wait bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class CChildProcess {
public:
  // Starts strProgram with the arguments; environment entries "NAME=value"
  // are added to (or replace those of) the test's own. With nTerminalColumns
  // its standard input and output are a new terminal (a pty in its usual
  // mode) of that width, standard error stays a pipe.
  CChildProcess(const std::string& strProgram, const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {}, int nTerminalColumns = 0);
  ~CChildProcess(); // kills a child still running
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // The next line of standard output without its newline; false at the end
  // of the output or when none came within nTimeoutMs.
  bool ReadLine(std::string& strLine, uint32_t nTimeoutMs);
  // Waits until standard output holds strText; false when it did not
  // within nTimeoutMs.
  bool WaitForOutput(const std::string& strText, uint32_t nTimeoutMs);
  // Waits for the child to end, reading the rest of its output; its exit
  // status, 128 + the signal that ended it, or -1 when it did not end within
  // nTimeoutMs.
  int Wait(uint32_t nTimeoutMs);
  void Signal(int nSignal);
  // Types strText on the child's terminal (Ctrl-D, "\x04", ends its input).
  void Type(const std::string& strText);
  // Gives the child's terminal a new width, as a resized window does.
  void ResizeTerminal(int nColumns);

  // Everything read so far.
  const std::string& Out() const { return m_strOut; }
  const std::string& Err() const { return m_strErr; }

private:
  // Reads what is there on both pipes, waiting up to nTimeoutMs for
  // something; false when both pipes have ended.
  bool Pump(int nTimeoutMs);

  pid_t m_pid = -1;
  int m_fdOut = -1;
  int m_fdErr = -1;
  std::string m_strOut;
  std::string m_strErr;
  size_t m_nOutRead = 0; // how much of m_strOut ReadLine has handed out
  int m_nStatus = -1;
  int m_fdTerminal = -1; // the pty's master side, for typing
};
