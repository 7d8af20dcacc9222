#include "app/vantor_updator_dlg.h"

#include "app/firmware_choice.h"
#include "app/instance_name.h"
#include "midi/port_lists.h"
#include "protocol/firmware_image.h"
#include "res/texts.h"

#include <optional>
#include <string>

CVantorUpdatorDlg::CVantorUpdatorDlg(CMidiDriver& driver, CUpdaterWindow& window,
                                     int nInstanceNo, const UpdateTiming& timing)
    : m_update(driver, ProgramFirmware(), timing), m_cmbMidiIn(window, IDC_MIDI_IN),
      m_cmbMidiOut(window, IDC_MIDI_OUT), m_progress(window, IDC_PROGRESS),
      m_btnExecute(window, IDOK), m_editStatus(window, IDC_STATUS),
      m_btnRescan(window, IDC_RESCAN), m_window(window),
      m_nInstanceNo(nInstanceNo) {
  // The dispatcher answers on the port the MIDI OUT list shows; an update
  // takes both ports as Execute finds them.
  m_cmbMidiOut.SetSelectionListener([this](int nDeviceId) { m_update.SetOutputDevice(nDeviceId); });
  m_update.AddObserver(this);
}

CVantorUpdatorDlg::~CVantorUpdatorDlg() {
  m_timer.Stop();
  // A worker still running ends as when the window closes; it must be gone
  // before the event and the ports it uses.
  m_update.Stop();
  m_worker.Join();
}

void CVantorUpdatorDlg::OnInitDialog() {
  FillPortLists();
  m_update.StartDispatcher();
  m_progress.SetRange32(0, static_cast<int>(IMAGE_SIZE));
  m_window.SetCaption(InstanceName(m_nInstanceNo));
}

bool CVantorUpdatorDlg::SetFirmware(std::shared_ptr<const CFirmwareImage> pImage) {
  if (m_bRunning || m_bWorkerActive)
    return false;
  m_update.SetFirmware(std::move(pImage));
  return true;
}

void CVantorUpdatorDlg::OnBnClickedRescan() {
  FillPortLists();
  EnableExecute(true);
}

void CVantorUpdatorDlg::FillPortLists() {
  const std::vector<std::string> outputs = DeviceNames(m_midiOut);
  m_cmbMidiOut.Refill(outputs, m_nPinnedOutId >= 0 ? m_nPinnedOutId
                                                   : PreferredEntry(outputs, m_nInstanceNo));
  const std::vector<std::string> inputs = DeviceNames(m_midiIn);
  m_cmbMidiIn.Refill(inputs, m_nPinnedInId >= 0 ? m_nPinnedInId
                                                : PreferredEntry(inputs, m_nInstanceNo));
}

void CVantorUpdatorDlg::PinPorts(int nInDeviceId, int nOutDeviceId) {
  m_nPinnedInId = nInDeviceId;
  m_nPinnedOutId = nOutDeviceId;
}

bool CVantorUpdatorDlg::WaitForWorker(uint32_t nTimeoutMs) {
  // With no active worker this does not wait, even for a timeout of 0. The signal comes before the
  // thread has quite ended, hence the Join; on a timeout the worker runs on.
  if (m_bWorkerActive && !m_workerDone.Wait(nTimeoutMs))
    return false;
  m_worker.Join();
  return true;
}

void CVantorUpdatorDlg::OnExecute() {
  // A worker that has given the controls back may still be making its last
  // window call, which this thread serves: it counts as running.
  if (m_bRunning || m_bWorkerActive) {
    ShowErrorText(m_window, IDS_IN_PROGRESS);
    return;
  }
  // Placeholder bytes are not firmware: never send them to a real device.
  if (!m_update.MayUpdate(m_cmbMidiIn.GetCurSel(), m_cmbMidiOut.GetCurSel())) {
    ShowErrorText(m_window, IDS_PLACEHOLDER_IMAGE);
    return;
  }
  if (!OpenInput()) {
    ShowErrorText(m_window, IDS_CANT_OPEN_MIDI_IN);
    return;
  }
  m_update.SetOutputDevice(m_cmbMidiOut.GetCurSel());
  m_cmbMidiIn.EnableWindow(false);
  m_cmbMidiOut.EnableWindow(false);
  m_btnExecute.EnableWindow(false);
  m_btnRescan.EnableWindow(false);
  m_bRunning = true;
  m_update.PrepareRun();
  // An earlier worker has finished its work; its thread is only exiting.
  m_worker.Join();
  m_workerDone.Reset();
  m_bWorkerActive = true;
  if (!m_worker.Start(UpdateThreadProc, this)) {
    m_bWorkerActive = false;
    ShowErrorText(m_window, IDS_CANT_START_UPDATE);
    EndUpdate();
  }
}

unsigned CVantorUpdatorDlg::UpdateThreadProc(void* pParam) {
  auto* pDlg = static_cast<CVantorUpdatorDlg*>(pParam);
  pDlg->m_update.Run();
  pDlg->m_bWorkerActive = false;
  pDlg->m_workerDone.Set();
  return 0;
}

void CVantorUpdatorDlg::SetFlashWriting(bool bWriting) {
  if (m_bFlashWriting == bWriting)
    return;
  m_bFlashWriting = bWriting;
  m_window.AskBeforeClosing(bWriting);
}

void CVantorUpdatorDlg::OnUpdateEvent(const CUpdateEvent& event) {
  // Asked before the erase's text shows, and no more once the last text has.
  if (event.kind == UpdateEventKind::Erasing)
    SetFlashWriting(true);
  else if (event.kind == UpdateEventKind::Completed || event.kind == UpdateEventKind::Failed)
    SetFlashWriting(false);
  if (const std::optional<std::string> strStatus = StatusLineText(event))
    m_editStatus.SetWindowText(*strStatus);
  switch (event.kind) {
  case UpdateEventKind::BlockAcknowledged:
    m_progress.SetPos(event.nOffset);
    break;
  case UpdateEventKind::Completed:
    EndUpdate();
    EnableExecute(false);
    break;
  case UpdateEventKind::Failed:
    // Nothing more is written: closing while the box is up loses nothing.
    m_window.ShowFailureBox(event, ErrorText(event.nTextId));
    EndUpdate();
    break;
  case UpdateEventKind::Stopped:
    // A window that has gone is not touched; a no at the erase gate gives
    // the controls back.
    if (event.cause == UpdateCause::Declined && !m_update.IsStopping())
      EndUpdate();
    break;
  default:
    break;
  }
}

void CVantorUpdatorDlg::EndUpdate() {
  m_cmbMidiIn.EnableWindow(true);
  m_cmbMidiOut.EnableWindow(true);
  m_btnExecute.EnableWindow(true);
  m_btnRescan.EnableWindow(true);
  m_bRunning = false;
}

void CVantorUpdatorDlg::EnableExecute(bool bEnable) { m_btnExecute.EnableWindow(bEnable); }

void CVantorUpdatorDlg::OnDestroy() {
  m_midiIn.Close();
  m_update.Stop();
}
