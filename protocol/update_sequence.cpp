// The update sequence: identification, erase, transfer and finish, strictly
// stop-and-wait, on a worker thread of its own.
#include "app/vantor_updator_dlg.h"

#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "res/texts.h"

#include <chrono>
#include <cstdio>
#include <thread>

void CVantorUpdatorDlg::OnExecute() {
  // A worker that has given the controls back may still be making its last
  // window call, which this thread serves: it counts as running.
  if (m_bRunning || m_bWorkerActive) {
    ShowErrorText(m_window, IDS_IN_PROGRESS);
    return;
  }
  // Placeholder bytes are not firmware: never send them to a real device.
  if (IsPlaceholderImage() && (m_driver.InMayBeRealDevice(m_cmbMidiIn.GetCurSel()) ||
                               m_driver.OutMayBeRealDevice(m_cmbMidiOut.GetCurSel()))) {
    ShowErrorText(m_window, IDS_PLACEHOLDER_IMAGE);
    return;
  }
  if (!OpenInput()) {
    ShowErrorText(m_window, IDS_CANT_OPEN_MIDI_IN);
    return;
  }
  m_cmbMidiIn.EnableWindow(false);
  m_cmbMidiOut.EnableWindow(false);
  m_btnExecute.EnableWindow(false);
  m_btnRescan.EnableWindow(false);
  m_bRunning = 1;
  m_pDoneEvent->Reset();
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

bool CVantorUpdatorDlg::OpenInput() {
  m_midiIn.Close();
  m_midiIn.DiscardQueued();
  m_midiIn.m_nDeviceId = m_cmbMidiIn.GetCurSel();
  return m_midiIn.Start() == 1;
}

unsigned CVantorUpdatorDlg::UpdateThreadProc(void* pParam) {
  auto* pDlg = static_cast<CVantorUpdatorDlg*>(pParam);
  pDlg->RunUpdate();
  pDlg->m_bWorkerActive = false;
  pDlg->m_workerDone.Set();
  return 0;
}

CVantorUpdatorDlg::WaitResult CVantorUpdatorDlg::WaitForReply(uint32_t nTimeoutMs) {
  const bool bSignalled = m_pDoneEvent->Wait(nTimeoutMs);
  // The window may have gone while a reply was on its way: a status recorded
  // after OnDestroy must not send the worker on.
  if (m_bClosing || (bSignalled && m_nReplyStatus == STATUS_CLOSING))
    return WaitResult::Closing;
  return bSignalled ? WaitResult::Signalled : WaitResult::TimedOut;
}

void CVantorUpdatorDlg::SetFlashWriting(bool bWriting) {
  if (m_bFlashWriting == bWriting)
    return;
  m_bFlashWriting = bWriting;
  m_window.AskBeforeClosing(bWriting);
}

void CVantorUpdatorDlg::FailWith(int nTextId) {
  // Nothing more is written: closing while the box is up loses nothing.
  SetFlashWriting(false);
  ShowErrorText(m_window, nTextId);
  EndUpdate();
}

bool CVantorUpdatorDlg::IdentityReplyCame(uint32_t nRepliesBefore) {
  std::lock_guard<std::mutex> lock(m_identityLock);
  if (m_nIdentityReplies == nRepliesBefore)
    return false;
  // The wait may have ended on an earlier signal, leaving the identity
  // reply's own pending: it must not answer the next question. A close that
  // signalled meanwhile is seen in m_bClosing, set before its signal.
  m_pDoneEvent->Reset();
  return true;
}

CVantorUpdatorDlg::IdentifyResult CVantorUpdatorDlg::IdentifyDevice(uint32_t nTimeoutMs) {
  const uint32_t nRepliesBefore = m_nIdentityReplies;
  if (SendIdentityRequest() == -1)
    return IdentifyResult::CantOpenOut;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  for (;;) {
    const auto nLeftMs = std::chrono::ceil<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count();
    const WaitResult result = WaitForReply(nLeftMs > 0 ? static_cast<uint32_t>(nLeftMs) : 0);
    if (result == WaitResult::Closing)
      return IdentifyResult::Closing;
    if (IdentityReplyCame(nRepliesBefore))
      return m_bClosing ? IdentifyResult::Closing : IdentifyResult::Identified;
    if (result == WaitResult::TimedOut)
      return IdentifyResult::TimedOut;
    // A device that refuses to identify itself will not answer later.
    if (m_nReplyStatus != STATUS_OK)
      return IdentifyResult::Refused;
  }
}

void CVantorUpdatorDlg::RunUpdate() {
  // Identification.
  switch (IdentifyDevice(m_timing.nReplyTimeoutMs)) {
  case IdentifyResult::CantOpenOut:
    return FailWith(IDS_CANT_OPEN_MIDI_OUT);
  case IdentifyResult::Closing:
    return;
  case IdentifyResult::TimedOut:
    return FailWith(IDS_TIMEOUT1);
  case IdentifyResult::Refused:
    return FailWith(IDS_ILLEGAL_DEVICE);
  case IdentifyResult::Identified:
    break;
  }
  g_modelCode = m_byReportedModel.load();
  if (!IsAcceptedModel(g_modelCode))
    return FailWith(IDS_ILLEGAL_DEVICE);
  SetIdentityModel(g_modelCode);
  if (m_fnMayErase && !m_fnMayErase()) {
    if (!m_bClosing)
      EndUpdate();
    return;
  }

  // Erase: the device takes as long as it takes.
  SetFlashWriting(true);
  SendErase();
  m_editStatus.SetWindowText(TEXT_ERASING);
  switch (WaitForReply(m_timing.nEraseTimeoutMs)) {
  case WaitResult::Closing:
    return;
  case WaitResult::TimedOut:
    return FailWith(IDS_TIMEOUT2);
  case WaitResult::Signalled:
    break;
  }
  m_editStatus.SetWindowText("");
  const int32_t nEraseStatus = m_nReplyStatus;
  if (nEraseStatus == STATUS_NOT_UPDATE_MODE)
    return FailWith(IDS_SET_VERSIONUP_MODE);
  if (nEraseStatus != STATUS_OK)
    return FailWith(IDS_TRANSFER_ERROR);

  // Transfer.
  int32_t nOffset = 0;
  int nResends = 0;
  const int32_t nImageSize = static_cast<int32_t>(IMAGE_SIZE);
  while (nOffset < nImageSize) {
    const int32_t nLength = (nImageSize - nOffset < BLOCK_LENGTH) ? nImageSize - nOffset
                                                                   : BLOCK_LENGTH;
    SendBlock(static_cast<int32_t>(FLASH_BASE) + nOffset, nLength);
    char szStatus[64];
    std::snprintf(szStatus, sizeof szStatus, TEXT_DATA_TRANSMIT, nOffset, nImageSize);
    m_editStatus.SetWindowText(szStatus);
    switch (WaitForReply(m_timing.nReplyTimeoutMs)) {
    case WaitResult::Closing:
      return;
    case WaitResult::TimedOut:
      return FailWith(IDS_TIMEOUT2);
    case WaitResult::Signalled:
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(m_timing.nBlockPauseMs));
    const int32_t nStatus = m_nReplyStatus;
    if (m_bClosing || nStatus == STATUS_CLOSING)
      return;
    if (nStatus == STATUS_OK) {
      nResends = 0;
      nOffset += nLength;
      m_progress.SetPos(nOffset);
    } else if (nResends < MAX_BLOCK_SENDS - 1) {
      ++nResends;
    } else {
      return FailWith(IDS_TRANSFER_ERROR);
    }
  }

  // Finish: only an acknowledged finish completes the update.
  SendFinish();
  switch (WaitForReply(m_timing.nReplyTimeoutMs)) {
  case WaitResult::Closing:
    return;
  case WaitResult::TimedOut:
    return FailWith(IDS_TRANSFER_ERROR);
  case WaitResult::Signalled:
    break;
  }
  if (m_nReplyStatus != STATUS_OK)
    return FailWith(IDS_TRANSFER_ERROR);
  SetFlashWriting(false);
  m_editStatus.SetWindowText(TEXT_UPDATE_COMPLETED);
  EndUpdate();
  EnableExecute(false);
}

void CVantorUpdatorDlg::EndUpdate() {
  m_cmbMidiIn.EnableWindow(true);
  m_cmbMidiOut.EnableWindow(true);
  m_btnExecute.EnableWindow(true);
  m_btnRescan.EnableWindow(true);
  m_bRunning = 0;
}

void CVantorUpdatorDlg::EnableExecute(bool bEnable) { m_btnExecute.EnableWindow(bEnable); }

void CVantorUpdatorDlg::OnDestroy() {
  m_midiIn.Close();
  m_bClosing = true;
  m_nReplyStatus = STATUS_CLOSING;
  m_pDoneEvent->Set();
}
