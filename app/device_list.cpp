#include "app/device_list.h"

#include "midi/port_lists.h"
#include "sim/virtual_korvex.h"
#if KORVEX_HAVE_ALSA
#include "platform/linux/alsa_midi.h"
#elif defined(__EMSCRIPTEN__)
#include "platform/web/web_midi.h"
#elif defined(_WIN32)
#include "platform/windows/winmm_midi.h"
#endif

namespace {
std::unique_ptr<CMidiDriver> MachinePorts() {
#if KORVEX_HAVE_ALSA
  return std::make_unique<CAlsaMidiBackend>();
#elif defined(__EMSCRIPTEN__)
  return std::make_unique<CWebMidiBackend>();
#elif defined(_WIN32)
  return std::make_unique<CWinMmMidiBackend>();
#else
  return nullptr;
#endif
}
} // namespace

CDeviceList::CDeviceList() : CDeviceList(MachinePorts()) {
#if defined(__EMSCRIPTEN__)
  m_pWebMidi = static_cast<CWebMidiBackend*>(m_pMachine.get()); // made by MachinePorts
#endif
}

CDeviceList::CDeviceList(std::unique_ptr<CMidiDriver> pMachine)
    : m_pMachine(std::move(pMachine)) {
  // The machine's own ports come last: they may come and go while the
  // program runs (a rescan lists them anew), and must not move the others.
  // The virtual devices come first, so their ids are the same in the list.
  m_list.Add(&m_virtual);
#if KORVEX_HAVE_PORT_PATHS
  m_list.Add(&m_stream);
#endif
  if (m_pMachine)
    m_list.Add(m_pMachine.get());
}

CDeviceList::~CDeviceList() = default;

CKorvexSim& CDeviceList::AddSimulatedKorvex(int nInstanceNo, const CKorvexSimOptions& options) {
  const std::string strPortName = PreferredPortName(PREFERRED_NAME_ENGLISH, nInstanceNo);
  m_nSimulatedId = m_virtual.AddDevice(strPortName, strPortName);
  m_pSimulated = std::make_unique<CVirtualKorvex>(m_virtual, m_nSimulatedId, options);
  return m_pSimulated->Sim();
}

void CDeviceList::AddPortPath(const std::string& strPath, int* pnInDeviceId,
                                int* pnOutDeviceId) {
#if !KORVEX_HAVE_PORT_PATHS
  (void)strPath; // no port is given by path here: it names no device
  *pnInDeviceId = *pnOutDeviceId = -1;
#else
  const int nStreamId = m_stream.AddPort(strPath);
  *pnInDeviceId = m_virtual.InGetNumDevs() + nStreamId;
  *pnOutDeviceId = m_virtual.OutGetNumDevs() + nStreamId;
#endif
}
