#include "app/midi_platform.h"

#include "sim/virtual_korvex.h"
#if KORVEX_HAVE_ALSA
#include "platform/alsa_midi.h"
#endif

CMidiPlatform::CMidiPlatform() {
  // The machine's own ports come last: they may come and go while the
  // program runs (a rescan lists them anew), and must not move the others.
  m_list.Add(&m_virtual);
  m_list.Add(&m_stream);
#if KORVEX_HAVE_ALSA
  m_pMachine = std::make_unique<CAlsaMidiBackend>();
  m_list.Add(m_pMachine.get());
#endif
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
  *pnInDeviceId = m_virtual.InGetNumDevs() + nStreamId;
  *pnOutDeviceId = m_virtual.OutGetNumDevs() + nStreamId;
}
