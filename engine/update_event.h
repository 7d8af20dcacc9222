// What an update tells as it goes: one event type, and every kind of event
// listed here. A front end learns the update's state only from these events
// and from the wire record (CWireMessage), never from the bytes it sends or
// from a window's texts.
//
// Use, in a front end (a terminal view, a JSON writer, another dialog):
//
//   class CMyView : public CUpdateObserver {
//     void OnUpdateEvent(const CUpdateEvent& event) override {
//       switch (event.kind) {
//       case UpdateEventKind::BlockAcknowledged: ShowProgress(event.nOffset); break;
//       case UpdateEventKind::Failed: ShowError(event.nTextId, event.left); break;
//       ...
//       }
//     }
//     void OnWireMessage(const CWireMessage& message) override { Trace(message); }
//   };
//
//   CKorvexUpdate update(driver, ProgramFirmware(), timing);   // engine/korvex_update.h
//   CMyView view;
//   update.AddObserver(&view);
//   update.SetOutputDevice(nOutId);        // device ids of the platform's lists
//   if (!update.OpenInput(nInId)) ...      // "Can't open MIDI In device."
//   update.StartDispatcher();              // answers the device from now on
//   const CUpdateEvent end = update.Run(); // on a thread of its own: Completed,
//                                          // Failed or Stopped, each also told
//   update.Stop();                         // any thread: Run ends with Stopped
//
// Events come on the thread that runs Run(), one after the other; the wire
// record comes on that thread and on the dispatcher's (the timer's). An
// observer must not call the update object's sends from either callback.
#pragma once

#include "protocol/messages.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The steps of the sequence, in their order.
enum class SequenceStep {
  Identifying,
  Erasing,
  Transferring,
  Finishing,
};

enum class UpdateEventKind {
  // The device answered the identity request: byModel, identity (its bytes,
  // the revision among them), bAccepted (the model check's verdict; a model
  // not accepted is followed by Failed).
  Identified,
  // The device was accepted; the erase gate (CKorvexUpdate::SetEraseGate) is
  // asked before anything is erased. Only when a gate is set.
  WaitingForYes,
  // The erase has been sent; its answer is awaited (without a limit unless
  // the timing bounds it).
  Erasing,
  // The device answered the erase with nStatus (STATUS_OK: erased; else a
  // Failed follows).
  EraseAnswered,
  // Data block nBlock (0..BLOCK_COUNT - 1) for nLength bytes at nAddress has
  // been sent for the nSend-th time (1..MAX_BLOCK_SENDS); nOffset is the
  // image offset of its first byte.
  BlockSent,
  // The device acknowledged block nBlock at its nSend-th send; nOffset is
  // now the image bytes acknowledged in all.
  BlockAcknowledged,
  // The device refused block nBlock at its nSend-th send with nStatus; it
  // is sent again unless that was the last send (then Failed follows).
  BlockRefused,
  // Every block is acknowledged and the finish has been sent.
  Finishing,
  // The device acknowledged the finish: the update is complete.
  Completed,
  // The update ended on a failure: step, cause, nTextId (the error box's
  // text, IDS_* of res/texts.h), nStatus (the device's, for a refusal),
  // nBlocksAcknowledged and what the device was left with.
  Failed,
  // The update ended without a failure of its own: stopped (Stop, the
  // window closed) or declined at the erase gate (cause). step,
  // nBlocksAcknowledged and left tell where.
  Stopped,
};

// Why an update failed or stopped.
enum class UpdateCause {
  None,
  CantOpenOut,     // the identity request could not be sent: no output
  NoReply,         // the step's time limit passed without its reply
  Refused,         // the device refused the step (nStatus)
  IllegalModel,    // a model code not accepted (byModel)
  NotUpdateMode,   // the erase was answered STATUS_NOT_UPDATE_MODE
  TooManyRefusals, // one block refused at each of its MAX_BLOCK_SENDS sends
  Closed,          // stopped: Stop, the window closed
  Declined,        // stopped: the erase gate said no
};

// What an update that ended left on the device.
enum class DeviceLeft {
  Untouched,     // nothing was erased: the erase was never sent
  EraseSent,     // the erase went out (the flash may be erased); no block written
  PartlyWritten, // nBlocksAcknowledged blocks written, the update not finished
  Updated,       // the finish was acknowledged
};

struct CUpdateEvent {
  UpdateEventKind kind = UpdateEventKind::Stopped;
  SequenceStep step = SequenceStep::Identifying;
  UpdateCause cause = UpdateCause::None;
  int nTextId = 0;         // Failed: the error box's text id
  int32_t nStatus = 0;     // the device's status (EraseAnswered, BlockRefused, Refused)
  uint8_t byModel = 0;     // Identified, IllegalModel
  bool bAccepted = false;  // Identified
  IdentityReplyRecord identity; // Identified: the reply as received
  int nBlock = 0;          // the block events
  uint32_t nAddress = 0;
  int32_t nLength = 0;
  int nSend = 0;           // 1..MAX_BLOCK_SENDS
  int32_t nOffset = 0;     // image bytes: see the kinds
  int nBlocksAcknowledged = 0;
  DeviceLeft left = DeviceLeft::Untouched;
};

// What a message on the wire is: the sender knows what it sends, so that
// no observer reads the bytes to tell.
enum class WireMessageKind {
  Received,        // from the device
  IdentityRequest, // the sequence's own messages
  Erase,
  Block,           // of the sequence (nAddress, nLength); a requested one too
  Finish,
  IdentityReply,   // answers to what the device asks
  Reply,
  Other,           // a message given to SendSysEx as it is
};

// One message on the wire, as the update object sent or received it.
struct CWireMessage {
  bool bSent = false; // from the program to the device
  std::chrono::steady_clock::time_point time; // when the send began, or the message was read
  const uint8_t* pData = nullptr; // valid during the callback only
  size_t nCount = 0;
  WireMessageKind kind = WireMessageKind::Received;
  uint32_t nAddress = 0; // a block's
  // A sent message: false when the output could not be opened (nResult is
  // then the open's result).
  bool bOpened = true;
  // A sent message: the driver's result, MIDI_OK when it went out. Received:
  // MIDI_OK.
  int nResult = 0;
};

class CUpdateObserver {
public:
  virtual ~CUpdateObserver() = default;
  virtual void OnUpdateEvent(const CUpdateEvent& event) = 0;
  // A message after its send (with its result), or as it was read.
  virtual void OnWireMessage(const CWireMessage& /*message*/) {}
  // A message about to go out, its output open, before the driver has it
  // (a reply can come back before the send returns); false keeps it back:
  // it is not sent and not told again. On the sending thread, under the
  // send lock.
  virtual bool OnSending(const CWireMessage& /*message*/) { return true; }
  // The device of an open port went away: the input's line hung up, or a
  // send found the output's device gone. Any thread.
  virtual void OnPortGone(bool /*bInput*/) {}
};

// Short names for logs and JSON: "identified", "block-sent", "failed", ...
const char* UpdateEventName(UpdateEventKind kind);
const char* SequenceStepName(SequenceStep step);
const char* UpdateCauseName(UpdateCause cause);
const char* DeviceLeftName(DeviceLeft left);
// The status line's text that an event sets, the dialog's and every view's
// alike: the erase's text while it runs, emptied once the erase is
// answered, each block's as it goes out (again after a refusal), the
// completion's last; nothing for an event that leaves the line as it is.
std::optional<std::string> StatusLineText(const CUpdateEvent& event);
// The status line's text of a block going out at image offset nOffset.
std::string DataTransmitText(int32_t nOffset);
