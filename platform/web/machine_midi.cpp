// The browser: the Web MIDI ports, whose lists are kept until a rescan;
// there are no ports by path.
#include "platform/machine_midi.h"
#include "platform/web/web_midi.h"

namespace {

class CWebMachineMidi : public CMachineMidi {
public:
  std::vector<CMidiDriver*> Drivers() override { return {&m_ports}; }
  void Rescan() override { m_ports.Rescan(); }

private:
  CWebMidiBackend m_ports;
};

} // namespace

std::unique_ptr<CMachineMidi> MakeMachineMidi() { return std::make_unique<CWebMachineMidi>(); }
