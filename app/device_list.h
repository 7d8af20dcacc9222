// The MIDI devices a copy of the updater works with, as one list: the
// built-in simulated Korvex (when asked for), then the machine's own devices
// (ports given by path, the system's ports) as the platform has them.
#pragma once

#include "platform/machine_midi.h"
#include "platform/midi_driver.h"
#include "platform/midi_driver_list.h"
#include "platform/virtual/virtual_midi.h"
#include "sim/korvex_sim.h"

#include <memory>
#include <string>

class CVirtualKorvex;

class CDeviceList {
public:
  CDeviceList();
  // With pMachine as the machine's own devices.
  explicit CDeviceList(std::unique_ptr<CMachineMidi> pMachine);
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
  // Lists the machine's ports anew (Rescan Device) where the platform keeps
  // its lists between calls (the browser's).
  void Rescan() { m_pMachine->Rescan(); }
  CMidiDriver& Driver() { return m_list; }

private:
  CVirtualMidiBackend m_virtual;
  std::unique_ptr<CVirtualKorvex> m_pSimulated;
  int m_nSimulatedId = -1;
  const std::unique_ptr<CMachineMidi> m_pMachine;
  CMidiDriverList m_list;
};
