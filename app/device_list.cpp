#include "app/device_list.h"

#include "midi/port_lists.h"
#include "sim/virtual_korvex.h"

CDeviceList::CDeviceList() : CDeviceList(MakeMachineMidi()) {}

CDeviceList::CDeviceList(std::unique_ptr<CMachineMidi> pMachine)
    : m_pMachine(std::move(pMachine)) {
  // The virtual devices come first, so their ids are the same in the list
  // and in their backend; the machine's follow in its own order.
  m_list.Add(&m_virtual);
  for (CMidiDriver* pDriver : m_pMachine->Drivers())
    m_list.Add(pDriver);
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
  const int nMachineId = m_pMachine->AddPortPath(strPath);
  if (nMachineId < 0) {
    *pnInDeviceId = *pnOutDeviceId = -1;
    return;
  }
  *pnInDeviceId = m_virtual.InGetNumDevs() + nMachineId;
  *pnOutDeviceId = m_virtual.OutGetNumDevs() + nMachineId;
}
