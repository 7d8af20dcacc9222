// korvex-sim as a child process: started with its options, its pty's path
// read from the first line of its output, ended with SIGTERM when the object
// goes.
#pragma once

#include "tests/support/child_process.h"

#include <string>
#include <vector>

class CSimProcess {
public:
  CSimProcess(const std::string& strProgram, const std::vector<std::string>& options);
  ~CSimProcess();
  CSimProcess(const CSimProcess&) = delete;
  CSimProcess& operator=(const CSimProcess&) = delete;

  // The pty's slave path; empty when the program did not start.
  const std::string& Path() const { return m_strPath; }
  CChildProcess& Process() { return m_process; }

private:
  CChildProcess m_process;
  std::string m_strPath;
};
