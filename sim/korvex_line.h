// The simulated Korvex at the far end of a byte line (the master side of a
// pseudo-terminal): it takes the updater's bytes from the line and sends
// its messages back in the order sent, each once its delay is over, paced
// both ways like an N-baud MIDI cable when asked.
#pragma once

#include "sim/korvex_sim.h"

#include <cstdint>
#include <functional>
#include <vector>

// Serves on fdLine until fdStop is readable: true; false when waiting on
// or reading the line fails, or the line has gone (errno says why). nBaud 0 leaves the line unpaced.
// onFinished is given the flash once each time an update finishes.
bool ServeKorvexLine(int fdLine, int fdStop, const CKorvexSimOptions& options, long nBaud,
                     const std::function<void(const std::vector<uint8_t>& flash)>& onFinished);
