/*
 * Builds one copy of the updater in steps: the instance number and device list, then the added
 * devices, then the hub with its ports pinned. The later steps use the device list unchecked, so a
 * refused session must not reach them.
 */
#include "app/updater_session.h"

CUpdaterSession::CUpdaterSession(bool bWithoutNumber) {
  // The claim is tried first, so that a copy that may go without a number still takes a free one.
  if (m_app.ClaimInstanceNumber() || bWithoutNumber)
    m_pDevices = std::make_unique<CDeviceList>();
}

CUpdaterSession::~CUpdaterSession() { Close(); }

void CUpdaterSession::AddDevices(bool bSimulate, const std::vector<std::string>& portPaths) {
  if (bSimulate)
    m_pDevices->AddSimulatedKorvex(GetInstanceNo());
  for (const std::string& strPath : portPaths)
    m_pDevices->AddPortPath(strPath, &m_nPortPathInId, &m_nPortPathOutId);
}

void CUpdaterSession::CreateHub(const UpdateTiming& timing) {
  CMidiDriver& driver = m_pDriver ? *m_pDriver : m_pDevices->Driver();
  m_pHub = std::make_unique<CVantorUpdatorDlg>(driver, *m_pWindow, GetInstanceNo(), timing);
  m_pHub->PinPorts(PinnedPort(true), PinnedPort(false));
}

int CUpdaterSession::PinnedPort(bool bInput) const {
  // The port the owner named last, else the simulated Korvex (not a machine
  // port of the same name).
  const int nPathId = bInput ? m_nPortPathInId : m_nPortPathOutId;
  return nPathId >= 0 ? nPathId : m_pDevices->SimulatedDeviceId();
}

void CUpdaterSession::Close() {
  // Either may be null: a session can end without having been opened.
  if (m_pHub)
    m_pHub->OnDestroy();
  if (m_pWindow)
    m_pWindow->MarkGone();
}
