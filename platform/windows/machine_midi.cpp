// Windows: the WinMM ports; there are no ports by path.
#include "platform/machine_midi.h"
#include "platform/windows/winmm_midi.h"

namespace {

class CWindowsMidi : public CMachineMidi {
public:
  std::vector<CMidiDriver*> Drivers() override { return {&m_ports}; }

private:
  CWinMmMidiBackend m_ports;
};

} // namespace

std::unique_ptr<CMachineMidi> MakeMachineMidi() { return std::make_unique<CWindowsMidi>(); }
