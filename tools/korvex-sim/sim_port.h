// The existing MIDI port korvex-sim serves on when it is given one.
#pragma once

#include <string>

// Opens strPort for reading and writing, non-blocking: a path (a raw MIDI
// node, a tty, put in raw mode) or an ALSA hardware name "hw:C,D,S". A raw
// MIDI port gets a large input buffer, so that a simulator slower than the
// line loses nothing. The descriptor, or -1 with the reason in strError.
int OpenSimPort(const std::string& strPort, std::string& strError);
