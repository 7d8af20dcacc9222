// The main updater dialog object: the hub of the program. It owns the image
// pointer, the MIDI ports, the periodic timer, the completion event and the
// update state; the operations of the protocol and the port lists are its
// members. It reaches its window only through the controls below.
#pragma once

#include "app/controls.h"
#include "app/updater_window.h"
#include "midi/dx_midi_in.h"
#include "midi/dx_midi_out.h"
#include "midi/dx_mtimer.h"
#include "platform/event.h"
#include "platform/midi_driver.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Reply status values recorded in m_nReplyStatus.
constexpr int32_t STATUS_OK = 0;
constexpr int32_t STATUS_NOT_UPDATE_MODE = 11;
constexpr int32_t STATUS_CLOSING = 255;

constexpr int32_t BLOCK_LENGTH = 0x2400;
constexpr int MAX_BLOCK_SENDS = 7;

// The time limits, the pause after each block and the poll period. The
// program uses the defaults; tests shorten them.
struct UpdateTiming {
  uint32_t nReplyTimeoutMs = 30000;
  uint32_t nBlockPauseMs = 10;
  uint32_t nPollPeriodMs = 50;
};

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

  // Window events, on the window's thread.
  void OnInitDialog(); // image, port lists, timer, progress range, caption
  void OnExecute();
  void OnBnClickedRescan();
  void OnDestroy();

  // Message catalogue and data blocks; any thread.
  int SendIdentityRequest();
  void SendIdentityReply();
  void SendReply(uint8_t byResult);
  void SendErase();
  void SendFinish();
  void SendBlock(int32_t nAddress, int32_t nLength);
  // Opens the device selected in the MIDI OUT list, sends one SysEx, closes
  // it: 0 when the device was opened, -1 when not. Caller holds g_sendLock.
  int SendSysEx(const uint8_t* pData, int nCount);

  // Dispatcher.
  void PollInbound();
  static void PollTimerProc(uint32_t nTimerId, uint32_t nMsg, uintptr_t nUser, uintptr_t nParam1,
                            uintptr_t nParam2);

  // Update sequence.
  static unsigned UpdateThreadProc(void* pParam);
  void EndUpdate();
  void EnableExecute(bool bEnable);

  // Port lists.
  void FillPortLists();

  // Waits up to nTimeoutMs for a running worker to end; true when none runs.
  bool WaitForWorker(uint32_t nTimeoutMs);
  int GetInstanceNo() const { return m_nInstanceNo; }

  const uint8_t* m_pImage = nullptr;
  CDxMidiIn m_midiIn;
  CDxMidiOut m_midiOut;
  CDxMTimer m_timer;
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
  // One update sequence, on the worker thread.
  void RunUpdate();
  enum class WaitResult { Signalled, TimedOut, Closing };
  // Waits for the device's reply; Closing when the window has gone.
  WaitResult WaitForReply(uint32_t nTimeoutMs);
  // Shows the error box, then gives the controls back.
  void FailWith(const char* pszText);

  CMidiDriver& m_driver;
  CUpdaterWindow& m_window;
  const int m_nInstanceNo;
  const UpdateTiming m_timing;
  CThread m_worker;
  // True from the worker's start until it has made its last window call;
  // m_workerDone is signalled then.
  std::atomic<bool> m_bWorkerActive{false};
  CEvent m_workerDone;
  // Set by OnDestroy: the window is gone. Unlike m_nReplyStatus, no reply
  // dispatched afterwards can clear it.
  std::atomic<bool> m_bClosing{false};
};
