// The MIDI devices a copy of the updater works with, as one list: the
// built-in simulated Korvex (when asked for), ports given by path, and the
// machine's own ports.
#pragma once

#include "platform/midi_driver.h"
#include "platform/midi_driver_list.h"
#if defined(__EMSCRIPTEN__)
#include "platform/web/web_midi.h"
#elif !defined(_WIN32)
#include "platform/posix/stream_midi.h"
#define KORVEX_HAVE_PORT_PATHS 1 // Windows and the browser have no ports by path
#endif
#include "platform/virtual/virtual_midi.h"
#include "sim/korvex_sim.h"

#include <memory>
#include <string>

class CVirtualKorvex;

class CDeviceList {
public:
  CDeviceList();
  // With pMachine as the machine's own ports (nullptr: none).
  explicit CDeviceList(std::unique_ptr<CMidiDriver> pMachine);
  ~CDeviceList();
  CDeviceList(const CDeviceList&) = delete;
  CDeviceList& operator=(const CDeviceList&) = delete;

  // Adds the simulated Korvex as one device whose both sides carry the
  // preferred port name of the copy with nInstanceNo, so that its lists
  // preselect it; once, before the lists are filled.
  CKorvexSim& AddSimulatedKorvex(int nInstanceNo, const CKorvexSimOptions& options = {});
  // The simulated Korvex's device id in both lists; -1 when not added. A
  // machine port may carry the same name, so a copy that updates the
  // simulated Korvex selects it by this id (CVantorUpdatorDlg::PinPorts).
  int SimulatedDeviceId() const { return m_nSimulatedId; }
  // Adds a port given by path, for input and output, and gives its device
  // id in each list (-1 where there are no ports by path).
  void AddPortPath(const std::string& strPath, int* pnInDeviceId, int* pnOutDeviceId);
  CMidiDriver& Driver() { return m_list; }
#if defined(__EMSCRIPTEN__)
  // The page's Web MIDI ports (the machine's ports there), which a rescan
  // lists anew.
  CWebMidiBackend& WebMidi() { return *m_pWebMidi; }
#endif

private:
  CVirtualMidiBackend m_virtual;
  std::unique_ptr<CVirtualKorvex> m_pSimulated;
  int m_nSimulatedId = -1;
  // The machine's own ports (ALSA rawmidi here); none where not built.
  std::unique_ptr<CMidiDriver> m_pMachine;
#if defined(__EMSCRIPTEN__)
  CWebMidiBackend* m_pWebMidi = nullptr; // m_pMachine
#elif KORVEX_HAVE_PORT_PATHS
  CStreamMidiBackend m_stream;
#endif
  CMidiDriverList m_list;
};
