// korvex-update --all: finds every Korvex connected and updates them all at
// once in this process, each by an update object of its own on its own
// ports, with an instance number of its own as a copy of the program would
// hold, all from the one image the program was given, with one view of the
// whole job.
#pragma once

#include "app/device_list.h"
#include "tools/korvex-update/output_writer.h"
#include "tools/korvex-update/signal_watch.h"
#include "tools/korvex-update/update_options.h"

#include <chrono>

// The exit status: 0 when every Korvex found completed, else the status of
// the first that did not in the order listed; EXIT_NO_KORVEX when none was
// found. The devices are looked at with the ports given by path added;
// what it prints goes through output.
int RunAll(const CUpdateOptions& options, std::chrono::steady_clock::time_point start,
           CDeviceList& devices, CSignalWatch& signals, COutputWriter& output);
