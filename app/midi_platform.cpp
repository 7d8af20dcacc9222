#include "app/midi_platform.h"

#include "sim/virtual_korvex.h"
#if KORVEX_HAVE_ALSA
#include "platform/alsa_midi.h"
#endif

CMidiPlatform::CMidiPlatform() {
  // The simulated device first and the ports given by path last, so that
  // adding either never moves the machine's own ports.
  m_list.Add(&m_virtual);
#if KORVEX_HAVE_ALSA
  m_pMachine = std::make_unique<CAlsaMidiBackend>();
  m_list.Add(m_pMachine.get());
#endif
  m_list.Add(&m_stream);
}

CMidiPlatform::~CMidiPlatform() = default;

CKorvexSim& CMidiPlatform::AddSimulatedKorvex(const std::string& strPortName,
                                              const CKorvexSimOptions& options) {
  const int nDevice = m_virtual.AddDevice(strPortName, strPortName);
  m_pSimulated = std::make_unique<CVirtualKorvex>(m_virtual, nDevice, options);
  return m_pSimulated->Sim();
}

void CMidiPlatform::AddPortPath(const std::string& strPath, int* pnInDeviceId,
                                int* pnOutDeviceId) {
  const int nStreamId = m_stream.AddPort(strPath);
  *pnInDeviceId = m_list.InGetNumDevs() - m_stream.InGetNumDevs() + nStreamId;
  *pnOutDeviceId = m_list.OutGetNumDevs() - m_stream.OutGetNumDevs() + nStreamId;
}
