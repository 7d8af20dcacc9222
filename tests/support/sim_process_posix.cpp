/*
 * Ties the simulator's life to an object, with both start and end bounded.
 */
#include "tests/support/sim_process.h"

#include <signal.h>

namespace {
constexpr uint32_t START_BOUND_MS = 20000;
} // namespace

CSimProcess::CSimProcess(const std::string& strProgram, const std::vector<std::string>& options)
    : m_process(strProgram, options) {
  if (!m_process.ReadLine(m_strPath, START_BOUND_MS))
    m_strPath.clear();
}

CSimProcess::~CSimProcess() {
  m_process.Signal(SIGTERM);
  // A child that outlasts this is killed by m_process's destructor.
  m_process.Wait(START_BOUND_MS);
}
