// The machine's MIDI devices on a POSIX system: ports given by path, and
// the ports that the system lists where a backend for them is built.
#pragma once

#include "platform/machine_midi.h"
#include "platform/posix/stream_midi.h"

class CPosixMidi : public CMachineMidi {
public:
  // pPorts: the system's own ports (ALSA rawmidi); nullptr for none.
  explicit CPosixMidi(std::unique_ptr<CMidiDriver> pPorts);

  std::vector<CMidiDriver*> Drivers() override;
  int AddPortPath(const std::string& strPath) override;

private:
  CStreamMidiBackend m_paths;
  const std::unique_ptr<CMidiDriver> m_pPorts;
};
