// A POSIX system without a backend for its own port lists: ports given by
// path only.
#include "platform/posix/posix_midi.h"

std::unique_ptr<CMachineMidi> MakeMachineMidi() { return std::make_unique<CPosixMidi>(nullptr); }
