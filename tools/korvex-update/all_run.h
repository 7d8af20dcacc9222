// korvex-update --all: finds every Korvex connected and updates them all at
// once, each by a korvex-update of its own on its own ports (the protocol's
// state is the process's), with one view of the whole job.
#pragma once

#include "tools/korvex-update/output_writer.h"
#include "tools/korvex-update/update_options.h"

#include <chrono>

// The exit status: 0 when every Korvex found completed, else the status of
// the first that did not in the order listed; EXIT_NO_KORVEX when none was
// found. What it prints goes through output.
int RunAll(const CUpdateOptions& options, std::chrono::steady_clock::time_point start,
           COutputWriter& output);
