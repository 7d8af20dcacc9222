#include "tools/korvex-update/all_run.h"

#include "tools/korvex-update/exit_status.h"

int RunAll(const CUpdateOptions&, std::chrono::steady_clock::time_point, COutputWriter&) {
  // Each Korvex has a child process of its own, which this build cannot
  // start yet.
  return UsageError("--all is not available on Windows yet: start one korvex-update per "
                    "Korvex with --in and --out");
}
