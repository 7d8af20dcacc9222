// The line a window's error box adds under the system's text of a failed
// update: what the Korvex was left with and what to do next, in the words
// korvex-update uses.
#pragma once

#include "engine/update_event.h"

#include <string>

// For a Failed event: "Nothing on the Korvex was changed. ...", the flash
// partly written with the blocks written so far, or every block written
// and the finish unconfirmed, each with the next step; for "Please set the
// Version-up mode." that nothing was written and how to go on.
std::string FailureDetailText(const CUpdateEvent& failed);
