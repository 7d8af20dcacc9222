// The main updater dialog object: the hub of the program. It owns the image
// pointer, the MIDI ports, the periodic timer, the completion event and the
// update state; the operations of the protocol and the port lists are its
// members, defined in the files of their layer as marked below. It reaches
// its window only through the controls below.
#pragma once

#include "app/controls.h"
#include "app/updater_window.h"
#include "midi/dx_midi_in.h"
#include "midi/dx_midi_out.h"
#include "midi/dx_mtimer.h"
#include "platform/event.h"
#include "platform/midi_driver.h"
#include "platform/thread.h"
#include "protocol/dispatcher.h"
#include "protocol/update_sequence.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CVantorUpdatorDlg {
public:
  // nInstanceNo is this copy's instance number (1..20); the window must
  // outlive the dialog object.
  CVantorUpdatorDlg(CMidiDriver& driver, CUpdaterWindow& window, int nInstanceNo,
                    const UpdateTiming& timing = UpdateTiming());
  // Stops the timer, ends a running worker (as closing the window does) and
  // waits for it, then releases the event and the ports.
  ~CVantorUpdatorDlg();
  CVantorUpdatorDlg(const CVantorUpdatorDlg&) = delete;
  CVantorUpdatorDlg& operator=(const CVantorUpdatorDlg&) = delete;

  // Window events, on the window's thread (app/vantor_updator_dlg.cpp;
  // OnExecute and OnDestroy: protocol/update_sequence.cpp).
  void OnInitDialog(); // image, port lists, timer, progress range, caption
  void OnExecute();
  void OnBnClickedRescan();
  void OnDestroy();

  // Message catalogue and data blocks; any thread
  // (protocol/sysex_catalogue.cpp, protocol/data_block.cpp).
  int SendIdentityRequest();
  void SendIdentityReply();
  void SendReply(uint8_t byResult);
  void SendErase();
  void SendFinish();
  void SendBlock(int32_t nAddress, int32_t nLength);
  // Opens the device selected in the MIDI OUT list, sends one SysEx, closes
  // it: 0 when the device was opened, -1 when not. Caller holds g_sendLock
  // (midi/send_sysex.cpp).
  int SendSysEx(const uint8_t* pData, int nCount);

  // Dispatcher (protocol/dispatcher.cpp).
  void PollInbound();
  static void PollTimerProc(uint32_t nTimerId, uint32_t nMsg, uintptr_t nUser, uintptr_t nParam1,
                            uintptr_t nParam2);

  // The last identity reply recorded; any thread (protocol/dispatcher.cpp).
  IdentityReplyRecord IdentityReply();

  // Update sequence (protocol/update_sequence.cpp).
  // Closes the input port, drops what it still holds of earlier traffic
  // (a reply on its way from an update that ended answers nothing now) and
  // opens it on the device selected in the MIDI IN list; false when it
  // cannot be opened.
  bool OpenInput();
  // Sends the identity request and waits up to nTimeoutMs for an identity
  // reply: a reply that accepts and a data block that arrive meanwhile
  // answer another question and do not end the wait; a reply with any other
  // status is the device's refusal (Refused, the status in m_nReplyStatus).
  // Any thread but the window's.
  enum class IdentifyResult { Identified, Refused, CantOpenOut, TimedOut, Closing };
  IdentifyResult IdentifyDevice(uint32_t nTimeoutMs);
  // Asked on the worker once the device has been identified and accepted,
  // before anything is erased (a question on a terminal); false ends the
  // update there without a box. Set before Execute; none lets it go on.
  void SetEraseGate(std::function<bool()> fnMayErase) { m_fnMayErase = std::move(fnMayErase); }
  static unsigned UpdateThreadProc(void* pParam);
  void EndUpdate();
  void EnableExecute(bool bEnable);

  // Port lists (midi/port_lists.cpp).
  void FillPortLists();
  // From now on every fill of the lists selects these device ids instead of
  // the entries with the preferred names; -1 leaves a list to the names.
  void PinPorts(int nInDeviceId, int nOutDeviceId);

  // Waits up to nTimeoutMs for a running worker to end; true when none runs.
  bool WaitForWorker(uint32_t nTimeoutMs);
  int GetInstanceNo() const { return m_nInstanceNo; }

  // The state the layers share: the image (protocol/firmware_image.cpp), the
  // ports and the timer (midi/), the reply record and the running flag, the
  // controls (app/controls.h).
  const uint8_t* m_pImage = nullptr;
  // Stopped first of all, but destroyed after the input port, which kicks it
  // until its device is closed.
  CDxMTimer m_timer;
  CDxMidiIn m_midiIn;
  CDxMidiOut m_midiOut;
  std::unique_ptr<CEvent> m_pDoneEvent;
  std::atomic<int32_t> m_nReplyStatus{0};
  std::atomic<uint8_t> m_byReportedModel{0};
  std::atomic<int> m_bRunning{0};
  CComboBox m_cmbMidiIn;
  CComboBox m_cmbMidiOut;
  CProgressCtrl m_progress;
  CButton m_btnExecute;
  CEdit m_editStatus;
  CButton m_btnRescan;
  CStatic m_staticBitmap;

private:
  // One update sequence, on the worker thread (protocol/update_sequence.cpp).
  void RunUpdate();
  enum class WaitResult { Signalled, TimedOut, Closing };
  // Waits for the device's reply; Closing when the window has gone.
  WaitResult WaitForReply(uint32_t nTimeoutMs);
  // Shows the error box, then gives the controls back.
  void FailWith(int nTextId);
  // From the erase on until the update ends, the device's flash is partly
  // written: the window asks before it closes (worker).
  void SetFlashWriting(bool bWriting);
  // Keeps the identity reply's bytes, counts it and signals (dispatcher).
  void RecordIdentityReply(const uint8_t* pMsg, uint32_t nLength);
  // True when an identity reply has been recorded since the count was
  // nRepliesBefore; its signal is then taken back (worker).
  bool IdentityReplyCame(uint32_t nRepliesBefore);

  CMidiDriver& m_driver;
  CUpdaterWindow& m_window;
  const int m_nInstanceNo;
  const UpdateTiming m_timing;
  int m_nPinnedInId = -1;
  int m_nPinnedOutId = -1;
  CThread m_worker;
  bool m_bFlashWriting = false; // worker only
  std::function<bool()> m_fnMayErase;
  // True from the worker's start until it has made its last window call;
  // m_workerDone is signalled then.
  std::atomic<bool> m_bWorkerActive{false};
  CEvent m_workerDone;
  // Set by OnDestroy: the window is gone. Unlike m_nReplyStatus, no reply
  // dispatched afterwards can clear it.
  std::atomic<bool> m_bClosing{false};
  // Identity replies recorded so far, counted before the signal: a wait
  // that began with another count has had its answer.
  std::atomic<uint32_t> m_nIdentityReplies{0};
  // Guards m_identityReply, and makes an identity reply's count and signal
  // one step for the worker.
  std::mutex m_identityLock;
  IdentityReplyRecord m_identityReply;
};
