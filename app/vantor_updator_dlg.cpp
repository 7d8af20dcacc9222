/*
 * Sets the hub up, starts its polling timer and ends its worker in an order that leaves neither
 * using a destroyed member. The protocol work itself runs in the timer's callback and on the
 * worker.
 */
#include "app/vantor_updator_dlg.h"

#include "app/instance_name.h"
#include "protocol/firmware_image.h"

CVantorUpdatorDlg::CVantorUpdatorDlg(CMidiDriver& driver, CUpdaterWindow& window,
                                     int nInstanceNo, const UpdateTiming& timing)
    : m_midiIn(driver), m_midiOut(driver), m_pDoneEvent(std::make_unique<CEvent>()),
      m_cmbMidiIn(window, IDC_MIDI_IN), m_cmbMidiOut(window, IDC_MIDI_OUT),
      m_progress(window, IDC_PROGRESS), m_btnExecute(window, IDOK),
      m_editStatus(window, IDC_STATUS), m_btnRescan(window, IDC_RESCAN),
      m_staticBitmap(window, IDC_BITMAP), m_driver(driver), m_window(window),
      m_nInstanceNo(nInstanceNo), m_timing(timing) {
  if (!m_timing.bPaced)
    m_midiIn.m_pKickTimer = &m_timer;
}

CVantorUpdatorDlg::~CVantorUpdatorDlg() {
  // Stopped first, since its callback is handed this object.
  m_timer.Stop();
  // A worker still running ends as when the window closes; it must be gone
  // before the event and the ports it uses.
  m_bClosing = true;
  // Set after m_bClosing, so that a worker woken by it finds the hub closing.
  m_pDoneEvent->Set();
  m_worker.Join();
  m_pDoneEvent.reset();
}

void CVantorUpdatorDlg::OnInitDialog() {
  m_pImage = LocateFirmwareImage();
  FillPortLists();
  m_timer.Start(m_timing.nPollPeriodMs, PollTimerProc, reinterpret_cast<uintptr_t>(this));
  m_progress.SetRange32(0, static_cast<int>(IMAGE_SIZE));
  m_window.SetCaption(InstanceName(m_nInstanceNo));
}

void CVantorUpdatorDlg::OnBnClickedRescan() {
  FillPortLists();
  EnableExecute(true);
}

bool CVantorUpdatorDlg::WaitForWorker(uint32_t nTimeoutMs) {
  // With no active worker this does not wait, even for a timeout of 0. The signal comes before the
  // thread has quite ended, hence the Join; on a timeout the worker runs on.
  if (m_bWorkerActive && !m_workerDone.Wait(nTimeoutMs))
    return false;
  m_worker.Join();
  return true;
}
