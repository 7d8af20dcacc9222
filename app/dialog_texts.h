// What the desktop dialogs (Qt and Windows) show beyond the system's own
// texts, written once for both.
#pragma once

#include <string>

// The percentage under the progress bar at nPos of nLower..nUpper: "37 %",
// rounded down, so that 100 % means every byte; empty for an empty range.
std::string PercentText(int nPos, int nLower, int nUpper);
