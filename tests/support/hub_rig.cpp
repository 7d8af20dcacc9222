/*
 * Builds a hub on the virtual backend and takes it down in an order that cannot leave it waiting
 * on the window.
 */
#include "tests/support/hub_rig.h"


UpdateTiming ShortTiming() {
  UpdateTiming timing;
  timing.nReplyTimeoutMs = 300;
  timing.nBlockPauseMs = 0;
  timing.nPollPeriodMs = 5;
  return timing;
}

CHubRig::CHubRig(const UpdateTiming& timing, int nInstanceNo)
    : m_nSynthDevice(m_backend.AddDevice("Synth In", "Synth Out")),
      m_nDevice(m_backend.AddDevice(RIG_DEVICE_NAME, RIG_DEVICE_NAME)),
      m_device(m_backend, m_nDevice),
      m_pDlg(std::make_unique<CVantorUpdatorDlg>(m_backend, m_window, nInstanceNo, timing)) {}

CHubRig::~CHubRig() {
  // Makes held error boxes return, so no caller is still blocked in one when the hub is destroyed.
  m_window.MarkGone();
  m_pDlg.reset();
}

void CHubRig::Prepare() {
  m_pDlg->FillPortLists();
}

bool CHubRig::StartInput() {
  m_pDlg->m_midiIn.m_nDeviceId = m_pDlg->m_cmbMidiIn.GetCurSel();
  return m_pDlg->m_midiIn.Start() == 1;
}
