// The update object: one Korvex's update from identification to the finish,
// on a pair of ports given by device id, with its own image, model code, send
// buffer and send lock, its dispatcher (on its own periodic timer) and its
// sequence. It tells what happens as events (engine/update_event.h) and knows
// nothing of windows: the hub (app/) and every other front end adapt the
// events. Several update objects run side by side, one per device, each with
// state of its own.
//
// Threads: the dispatcher runs on the timer's thread (one run at a time);
// Run() and IdentifyDevice() on a thread of the caller's that is not the
// timer's; the sends and Stop() from any thread.
#pragma once

#include "engine/update_event.h"
#include "midi/dx_midi_in.h"
#include "midi/dx_midi_out.h"
#include "midi/dx_mtimer.h"
#include "platform/event.h"
#include "platform/midi_driver.h"
#include "protocol/dispatcher.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "protocol/update_sequence.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CKorvexUpdate {
public:
  // pImage may be nullptr (an executable whose image is damaged): no block
  // is then sent. The driver must outlive the object.
  CKorvexUpdate(CMidiDriver& driver, std::shared_ptr<const CFirmwareImage> pImage,
                const UpdateTiming& timing = UpdateTiming());
  // Stops the dispatcher; the caller has ended Run first (Stop, then join).
  ~CKorvexUpdate();
  CKorvexUpdate(const CKorvexUpdate&) = delete;
  CKorvexUpdate& operator=(const CKorvexUpdate&) = delete;

  // Observers are told every event and every message on the wire. Add them
  // before the dispatcher starts or between updates.
  void AddObserver(CUpdateObserver* pObserver);
  void RemoveObserver(CUpdateObserver* pObserver);

  // The image the blocks are read from; changed between updates (a block
  // request being answered keeps the one it began with). Any thread.
  void SetFirmware(std::shared_ptr<const CFirmwareImage> pImage);
  std::shared_ptr<const CFirmwareImage> Firmware() const;
  const UpdateTiming& Timing() const { return m_timing; }

  // The ports. The output is opened by its device id for each message;
  // -1: none (every send then fails). Any thread.
  void SetOutputDevice(int nDeviceId) { m_nOutDeviceId = nDeviceId; }
  int OutputDevice() const { return m_nOutDeviceId; }
  // Closes the input, drops what it still holds of earlier traffic (a reply
  // on its way from an update that ended answers nothing now) and opens it
  // on nDeviceId; false when it cannot be opened.
  bool OpenInput(int nDeviceId);
  // The driver's result of the last OpenInput (MIDI_ALREADY_OPEN: another
  // program holds the port).
  int InputOpenResult() const { return m_midiIn.m_nLastResult; }
  void CloseInput() { m_midiIn.Close(); }
  // True when the image may be sent to these ports: a placeholder image
  // updates only ports that cannot be a real device.
  bool MayUpdate(int nInDeviceId, int nOutDeviceId);

  // The dispatcher, every nPollPeriodMs on the timer's thread (and at once
  // when a message has arrived, unless paced), until StopDispatcher or the
  // destructor.
  void StartDispatcher();
  void StopDispatcher() { m_timer.Stop(); }
  // One run of the dispatcher: empties the input's queue, records the
  // device's replies and answers what a peer asks. Any thread; runs never
  // overlap.
  void PollInbound();

  // The sequence. Asked once the device has been identified and accepted,
  // before anything is erased; false ends the update there (Stopped,
  // Declined). Set before Run.
  void SetEraseGate(std::function<bool()> fnMayErase) { m_fnMayErase = std::move(fnMayErase); }
  // Drops a signal pending from earlier traffic and a Stop given to the run
  // before: the next Run waits for answers of its own. Before Run, not
  // while it runs, on the thread that gives Stop or after it.
  void PrepareRun();
  // Runs one update and returns its last event (Completed, Failed or
  // Stopped), which the observers have been told too.
  CUpdateEvent Run();
  // Sends the identity request and waits up to nTimeoutMs for an identity
  // reply; a reply that refuses ends the wait too (Refused, its status in
  // m_nReplyStatus); anything else is stale and ignored.
  enum class IdentifyResult { Identified, Refused, CantOpenOut, TimedOut, Closing };
  IdentifyResult IdentifyDevice(uint32_t nTimeoutMs);
  // Ends a running Run or IdentifyDevice without a failure (Stopped, Closed)
  // and every later wait at once, until PrepareRun. Any thread.
  void Stop();
  bool IsStopping() const { return m_bClosing; }
  // The wait that runs counts its time limit from now (a process that was
  // stopped does not count its stopped time). Any thread.
  void RestartTimeLimit();

  // What became of one message: when its send began, and whether the
  // driver took every byte.
  struct CSendOutcome {
    std::chrono::steady_clock::time_point start;
    bool bWhole = false;
  };

  // The messages; any thread. Each is assembled in the object's send buffer
  // and sent under its send lock; pOutcome, when given, is told what became
  // of it.
  int SendIdentityRequest(CSendOutcome* pOutcome = nullptr);
  void SendIdentityReply();
  void SendReply(uint8_t byResult);
  // False when an observer kept the erase back: the flash is as it was.
  bool SendErase(CSendOutcome* pOutcome = nullptr);
  void SendFinish(CSendOutcome* pOutcome = nullptr);
  void SendBlock(int32_t nAddress, int32_t nLength, CSendOutcome* pOutcome = nullptr);
  // Opens the output device, sends one SysEx, closes it: 0 when the device
  // was opened, -1 when not, 1 when an observer kept the message back. kind
  // (and nAddress) say what it is to the observers. The caller holds
  // SendLock().
  int SendSysEx(const uint8_t* pData, int nCount, WireMessageKind kind = WireMessageKind::Other,
                uint32_t nAddress = 0, CSendOutcome* pOutcome = nullptr);
  // Held around the assembly and sending of every message of this object;
  // the innermost lock.
  std::mutex& SendLock() { return m_sendLock; }

  // The model code written into, and required of, every command message:
  // the first accepted code until a device reports its own.
  uint8_t ModelCode() const { return m_byModelCode; }
  void SetModelCode(uint8_t byCode) { m_byModelCode = byCode; }
  // The device family code that this object's identity reply carries.
  void SetIdentityModel(uint8_t byCode);
  // The last identity reply recorded.
  IdentityReplyRecord IdentityReply();

  // The ports, the timer and the reply record, under the names the hub
  // gives them. Stopped first of all, but destroyed after the input port,
  // which kicks it until its device is closed.
  CDxMTimer m_timer;
  CDxMidiIn m_midiIn;
  CDxMidiOut m_midiOut;
  std::unique_ptr<CEvent> m_pDoneEvent;
  std::atomic<int32_t> m_nReplyStatus{0};
  std::atomic<uint8_t> m_byReportedModel{0};

private:
  enum class WaitResult { Answered, TimedOut, Closing };
  // Waits until fnAnswered (called under m_replyLock) holds, up to
  // nTimeoutMs after sent, the message whose answer it waits for (counted
  // again from each RestartTimeLimit); what the input has queued is read
  // before a time-out is declared.
  template <class FAnswered>
  WaitResult WaitFor(FAnswered fnAnswered, uint32_t nTimeoutMs, const CSendOutcome& sent);
  // Waits for a reply (CMD_REPLY) counted after nRepliesBefore; its status
  // in nStatus.
  WaitResult WaitForReply(uint32_t nRepliesBefore, uint32_t nTimeoutMs, const CSendOutcome& sent,
                          int32_t& nStatus);
  uint32_t CommandReplies();
  CUpdateEvent Tell(CUpdateEvent event);
  CUpdateEvent Fail(SequenceStep step, UpdateCause cause, int nTextId, int32_t nStatus = 0);
  CUpdateEvent Stopped(SequenceStep step, UpdateCause cause);
  void TellWire(const CWireMessage& message);
  // False when an observer keeps the message back.
  bool TellSending(const CWireMessage& message);
  void TellPortGone(bool bInput);
  // Copies an assembled message into the send buffer and sends it from
  // there. SendLock() held.
  int SendAssembled(const uint8_t* pMsg, size_t nCount, WireMessageKind kind,
                    CSendOutcome* pOutcome = nullptr);
  void RecordIdentityReply(const uint8_t* pMsg, uint32_t nLength);
  void RecordCommandReply(int32_t nStatus);

  CMidiDriver& m_driver;
  const UpdateTiming m_timing;
  std::shared_ptr<const CFirmwareImage> m_pImage; // under m_sendLock
  std::atomic<int> m_nOutDeviceId{-1};
  std::atomic<uint8_t> m_byModelCode{ACCEPTED_MODEL_CODES[0]};
  mutable std::mutex m_sendLock;
  IdentityReplyBytes m_identityReplyForm; // under m_sendLock
  std::unique_ptr<uint8_t[]> m_pSendBuffer;
  std::mutex m_pollLock; // one dispatcher run at a time
  std::function<bool()> m_fnMayErase;
  // Set by Stop: no reply dispatched afterwards can clear it.
  std::atomic<bool> m_bClosing{false};
  // The replies recorded so far, by kind, counted before the signal: a wait
  // that began with another count has had its answer. m_replyLock makes a
  // count, its record and its signal one step.
  std::mutex m_replyLock;
  uint32_t m_nIdentityReplies = 0;
  uint32_t m_nCommandReplies = 0;
  int32_t m_nCommandStatus = 0;
  IdentityReplyRecord m_identityReply;
  std::atomic<uint32_t> m_nLimitRestarts{0};
  // The running update's account: worker only.
  int m_nBlocksAcknowledged = 0;
  DeviceLeft m_left = DeviceLeft::Untouched;
  std::mutex m_observerLock;
  std::vector<CUpdateObserver*> m_observers;
};
