// Linux: ports given by path and the ALSA rawmidi ports.
#include "platform/linux/alsa_midi.h"
#include "platform/posix/posix_midi.h"

std::unique_ptr<CMachineMidi> MakeMachineMidi() {
  return std::make_unique<CPosixMidi>(std::make_unique<CAlsaMidiBackend>());
}
