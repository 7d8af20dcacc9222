// Which ports korvex-update works with: the ones its options name (a
// device id, a port name, a system name or a path), else the ones the
// dialog's lists preselect; and --list.
#pragma once

#include "app/updater_session.h"
#include "tools/korvex-update/error_report.h"
#include "tools/korvex-update/update_options.h"

#include <string>
#include <vector>

struct CChosenPorts {
  CPortInfo in;
  CPortInfo out;
};

// The ports the options give by path, which join the device list: each
// device once, by the spelling that named it first (--port's in their
// order, then --in's and --out's).
std::vector<std::string> PortPaths(const CUpdateOptions& options);

// The chosen ports of the session's devices: 0; else the exit status, with
// strError set, when the options name a port that is not there: EXIT_PORT
// for a path that names nothing (the message says so whole), EXIT_USAGE for
// anything else.
int ChoosePorts(CUpdaterSession& session, const CUpdateOptions& options, CChosenPorts& ports,
                std::string& strError);

// The lists as --list prints them, the preselected ports marked when this
// copy has an instance number.
std::string PortList(CUpdaterSession& session, bool bJson);
