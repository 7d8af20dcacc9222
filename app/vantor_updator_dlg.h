// The main updater dialog object: the hub of the program. It holds the
// update object (engine/korvex_update.h), which owns the image, the ports,
// the timer, the completion event and the reply record, and gives them the
// dialog's names; it adapts the update's events onto the dialog's controls,
// texts and states. It reaches its window only through the controls below.
#pragma once

#include "app/controls.h"
#include "app/updater_window.h"
#include "engine/korvex_update.h"
#include "platform/event.h"
#include "platform/midi_driver.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CVantorUpdatorDlg : private CUpdateObserver {
public:
  // nInstanceNo is this copy's instance number (1..20); the window must
  // outlive the dialog object. The image is the program's (ProgramFirmware,
  // app/firmware_choice.h) until SetFirmware.
  CVantorUpdatorDlg(CMidiDriver& driver, CUpdaterWindow& window, int nInstanceNo,
                    const UpdateTiming& timing = UpdateTiming());
  // Stops the timer, ends a running worker (as closing the window does) and
  // waits for it, then releases the event and the ports.
  ~CVantorUpdatorDlg() override;
  CVantorUpdatorDlg(const CVantorUpdatorDlg&) = delete;
  CVantorUpdatorDlg& operator=(const CVantorUpdatorDlg&) = delete;

  // Window events, on the window's thread.
  void OnInitDialog(); // port lists, timer, progress range, caption
  void OnExecute();
  void OnBnClickedRescan();
  void OnDestroy();

  // The image the next update sends (a "Firmware file..." choice); false,
  // and nothing changed, while an update runs. Window's thread.
  bool SetFirmware(std::shared_ptr<const CFirmwareImage> pImage);
  std::shared_ptr<const CFirmwareImage> Firmware() const { return m_update.Firmware(); }

  // The update object, for a front end that also observes its events or
  // its wire (AddObserver before Execute).
  CKorvexUpdate& Update() { return m_update; }

  // Message catalogue and data blocks; any thread.
  int SendIdentityRequest() { return m_update.SendIdentityRequest(); }
  void SendIdentityReply() { m_update.SendIdentityReply(); }
  void SendReply(uint8_t byResult) { m_update.SendReply(byResult); }
  void SendErase() { m_update.SendErase(); }
  void SendFinish() { m_update.SendFinish(); }
  void SendBlock(int32_t nAddress, int32_t nLength) { m_update.SendBlock(nAddress, nLength); }
  // Opens the device selected in the MIDI OUT list, sends one SysEx, closes
  // it: 0 when the device was opened, -1 when not. Caller holds SendLock().
  int SendSysEx(const uint8_t* pData, int nCount) { return m_update.SendSysEx(pData, nCount); }
  std::mutex& SendLock() { return m_update.SendLock(); }
  // The model code of the command messages, and the family code of the
  // identity reply, which the update object keeps.
  uint8_t ModelCode() const { return m_update.ModelCode(); }
  void SetModelCode(uint8_t byCode) { m_update.SetModelCode(byCode); }
  void SetIdentityModel(uint8_t byCode) { m_update.SetIdentityModel(byCode); }

  // Dispatcher; runs on the timer's thread.
  void PollInbound() { m_update.PollInbound(); }

  // The last identity reply recorded; any thread.
  IdentityReplyRecord IdentityReply() { return m_update.IdentityReply(); }

  // Closes the input port, drops what it still holds of earlier traffic and
  // opens it on the device selected in the MIDI IN list; false when it
  // cannot be opened.
  bool OpenInput() { return m_update.OpenInput(m_cmbMidiIn.GetCurSel()); }
  // Sends the identity request and waits up to nTimeoutMs for an identity
  // reply (CKorvexUpdate::IdentifyDevice). Any thread but the window's.
  using IdentifyResult = CKorvexUpdate::IdentifyResult;
  IdentifyResult IdentifyDevice(uint32_t nTimeoutMs) { return m_update.IdentifyDevice(nTimeoutMs); }
  // Asked on the worker once the device has been identified and accepted,
  // before anything is erased (a question on a terminal); false ends the
  // update there without a box. Set before Execute; none lets it go on.
  void SetEraseGate(std::function<bool()> fnMayErase) { m_update.SetEraseGate(std::move(fnMayErase)); }
  static unsigned UpdateThreadProc(void* pParam);
  void EndUpdate();
  void EnableExecute(bool bEnable);

  // Port lists.
  void FillPortLists();
  // From now on every fill of the lists selects these device ids instead of
  // the entries with the preferred names; -1 leaves a list to the names.
  void PinPorts(int nInDeviceId, int nOutDeviceId);

  // Waits up to nTimeoutMs for a running worker to end; true when none runs.
  bool WaitForWorker(uint32_t nTimeoutMs);
  int GetInstanceNo() const { return m_nInstanceNo; }

private:
  CKorvexUpdate m_update; // first: the names below are its members

public:
  // The update object's ports, timer and reply record under the dialog's
  // names; the running flag; the controls (app/controls.h).
  CDxMTimer& m_timer = m_update.m_timer;
  CDxMidiIn& m_midiIn = m_update.m_midiIn;
  CDxMidiOut& m_midiOut = m_update.m_midiOut;
  std::unique_ptr<CEvent>& m_pDoneEvent = m_update.m_pDoneEvent;
  std::atomic<int32_t>& m_nReplyStatus = m_update.m_nReplyStatus;
  std::atomic<uint8_t>& m_byReportedModel = m_update.m_byReportedModel;
  std::atomic<bool> m_bRunning{false};
  CComboBox m_cmbMidiIn;
  CComboBox m_cmbMidiOut;
  CProgressCtrl m_progress;
  CButton m_btnExecute;
  CEdit m_editStatus;
  CButton m_btnRescan;

private:
  // The update's events, on the worker: the controls, texts and states.
  void OnUpdateEvent(const CUpdateEvent& event) override;
  // From the erase on until the update ends, the device's flash is partly
  // written: the window asks before it closes (worker).
  void SetFlashWriting(bool bWriting);

  CUpdaterWindow& m_window;
  const int m_nInstanceNo;
  int m_nPinnedInId = -1;
  int m_nPinnedOutId = -1;
  CThread m_worker;
  bool m_bFlashWriting = false; // worker only
  // True from the worker's start until it has made its last window call;
  // m_workerDone is signalled then.
  std::atomic<bool> m_bWorkerActive{false};
  CEvent m_workerDone;
};
