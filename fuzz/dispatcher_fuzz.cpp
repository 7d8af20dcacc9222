// Feeds arbitrary messages to the dispatcher of a hub on the virtual
// backend. The first byte of the input gives the model code in force; the rest
// is split after each F7, and into pieces of at most one receive buffer,
// then queued as the input port's callback queues what the driver hands it.
#include "app/vantor_updator_dlg.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/silent_window.h"
#include "platform/virtual/virtual_midi.h"
#include "protocol/sysex_catalogue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Takes the answers and checks that each is one whole SysEx of 7-bit data.
class CCheckingDevice : public CVirtualDeviceModel {
public:
  void OnLongMsg(const uint8_t* pData, uint32_t nCount) override {
    Check(IsWholeSysEx(pData, nCount));
  }
};

struct Rig {
  Rig() : nDevice(backend.AddDevice("USB Audio Device", "USB Audio Device")) {
    backend.Attach(nDevice, &device);
    dlg.OnInitDialog();
    dlg.m_timer.Stop(); // the fuzzer polls itself
  }
  ~Rig() { backend.Attach(nDevice, nullptr); }
  CVirtualMidiBackend backend;
  CCheckingDevice device;
  const int nDevice;
  CSilentWindow window;
  CVantorUpdatorDlg dlg{backend, window, 1};
};

void Queue(Rig& rig, const uint8_t* pData, size_t nCount) {
  // The copy is exactly as long as the piece: ASan sees any read past it.
  std::vector<uint8_t> buffer(pData, pData + nCount);
  MidiHeader header;
  header.pData = buffer.data();
  header.nBufferLength = header.nBytesRecorded = uint32_t(nCount);
  header.nFlags = MIDI_HEADER_DONE;
  CDxMidiIn::MidiInProc(nullptr, MIDI_IN_LONGDATA, &rig.dlg.m_midiIn,
                        reinterpret_cast<uintptr_t>(&header), 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static Rig* s_pRig = new Rig; // one hub for the whole run, as in the program
  if (nSize == 0)
    return 0;
  s_pRig->dlg.SetModelCode(pData[0] & 0x7F); // a model code, as a device reports it
  size_t nStart = 1;
  for (size_t i = 1; i < nSize; ++i) {
    if (pData[i] == SYSEX_END || i + 1 - nStart == SYSEX_BUFFER_SIZE || i + 1 == nSize) {
      Queue(*s_pRig, pData + nStart, i + 1 - nStart);
      nStart = i + 1;
    }
  }
  s_pRig->dlg.PollInbound();
  uint32_t nLength = 0;
  Check(!s_pRig->dlg.m_midiIn.PeekSysEx(&nLength)); // one run empties the queue
  return 0;
}
