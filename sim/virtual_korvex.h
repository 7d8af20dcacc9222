// The simulated Korvex on a device of the virtual backend: what the program
// sends to the device goes to the simulator, and the simulator's messages
// are transmitted to the program's input with their delays.
#pragma once

#include "platform/virtual/virtual_midi.h"
#include "sim/korvex_sim.h"

class CVirtualKorvex : public CVirtualDeviceModel, private CKorvexLink {
public:
  // Attaches to nDevice of the backend, which must outlive this object.
  CVirtualKorvex(CVirtualMidiBackend& backend, int nDevice, const CKorvexSimOptions& options = {});
  // Detaches before the simulator goes.
  ~CVirtualKorvex() override;
  CVirtualKorvex(const CVirtualKorvex&) = delete;
  CVirtualKorvex& operator=(const CVirtualKorvex&) = delete;

  CKorvexSim& Sim() { return m_sim; }

  void OnLongMsg(const uint8_t* pData, uint32_t nCount) override;

private:
  void Send(const uint8_t* pData, size_t nCount, uint32_t nDelayMs) override;

  CVirtualMidiBackend& m_backend;
  const int m_nDevice;
  CKorvexSim m_sim;
};
