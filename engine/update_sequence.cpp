// The update sequence: identification, erase, transfer and finish, strictly
// stop-and-wait, on the caller's thread. Each step takes only the reply it
// waits for: an identity reply while identifying, a reply (CMD_REPLY) to the
// erase, a block or the finish; anything else that comes meanwhile (a late
// or second identity reply, a stray data block) is stale and ignored.
#include "engine/korvex_update.h"

#include "res/texts.h"

#include <chrono>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
// A waiter that wakes this long after its deadline was not running (a
// process stopped and continued, or starved): after its last look at the
// input it still watches, for LAST_LOOK_GRACE, for an answer or a restart of
// the limit, since the threads of a continued process run in no order and
// the input's reader and the SIGCONT that restarts the limit may come just
// after it. A waiter woken in time declares the time-out at once.
constexpr auto LATE_WAKE = std::chrono::milliseconds(20);
constexpr auto LAST_LOOK_GRACE = std::chrono::milliseconds(100);
} // namespace

void CKorvexUpdate::PrepareRun() {
  m_bClosing = false;
  m_pDoneEvent->Reset();
}

template <class FAnswered>
CKorvexUpdate::WaitResult CKorvexUpdate::WaitFor(FAnswered fnAnswered, uint32_t nTimeoutMs,
                                                 const CSendOutcome& sent) {
  const bool bLimited = nTimeoutMs != WAIT_INFINITE;
  uint32_t nRestarts = m_nLimitRestarts;
  // The device has a message that went out whole from now on, and answers
  // within the limit. One that did not (a device that took no bytes for as
  // long as the send's own limit, which is the same) leaves the step no
  // more than the limit from its start: the owner waits one limit, not two.
  Clock::time_point deadline = (sent.bWhole ? Clock::now() : sent.start) +
                               std::chrono::milliseconds(bLimited ? nTimeoutMs : 0);
  bool bLastLook = false;
  for (;;) {
    uint32_t nWaitMs = WAIT_INFINITE;
    if (bLimited) {
      const auto nLeftMs =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      nWaitMs = nLeftMs > 0 ? static_cast<uint32_t>(nLeftMs) : 0;
    }
    const bool bSignalled = m_pDoneEvent->Wait(nWaitMs);
    if (m_bClosing)
      return WaitResult::Closing;
    {
      std::lock_guard<std::mutex> lock(m_replyLock);
      if (fnAnswered()) {
        // The wait may have ended on an earlier signal, leaving the answer's
        // own pending: it must not answer the next question. A Stop that
        // signalled meanwhile is seen in m_bClosing, set before its signal.
        m_pDoneEvent->Reset();
        return m_bClosing ? WaitResult::Closing : WaitResult::Answered;
      }
    }
    if (const uint32_t nNow = m_nLimitRestarts; nNow != nRestarts) {
      nRestarts = nNow;
      deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
      bLastLook = false;
      continue;
    }
    if (bSignalled || !bLimited || Clock::now() < deadline)
      continue;
    // A reply that arrived before the deadline is an answer: what the input
    // has queued is read before the time-out is declared. Paced, the
    // dispatcher reads only on its ticks.
    if (bLastLook || m_timing.bPaced)
      return WaitResult::TimedOut;
    bLastLook = true;
    const bool bLate = Clock::now() - deadline > LATE_WAKE;
    PollInbound();
    if (bLate)
      deadline = Clock::now() + LAST_LOOK_GRACE;
  }
}

CKorvexUpdate::WaitResult CKorvexUpdate::WaitForReply(uint32_t nRepliesBefore, uint32_t nTimeoutMs,
                                                      const CSendOutcome& sent, int32_t& nStatus) {
  const WaitResult result =
      WaitFor([&] { return m_nCommandReplies != nRepliesBefore; }, nTimeoutMs, sent);
  std::lock_guard<std::mutex> lock(m_replyLock);
  nStatus = m_nCommandStatus;
  return result;
}

uint32_t CKorvexUpdate::CommandReplies() {
  std::lock_guard<std::mutex> lock(m_replyLock);
  return m_nCommandReplies;
}

CKorvexUpdate::IdentifyResult CKorvexUpdate::IdentifyDevice(uint32_t nTimeoutMs) {
  uint32_t nIdentitiesBefore, nRepliesBefore;
  {
    std::lock_guard<std::mutex> lock(m_replyLock);
    nIdentitiesBefore = m_nIdentityReplies;
    nRepliesBefore = m_nCommandReplies;
  }
  CSendOutcome sent;
  if (SendIdentityRequest(&sent) == -1)
    return IdentifyResult::CantOpenOut;
  // A reply that accepts answers another question; one that refuses is the
  // device's answer to this one: it will not identify itself later.
  bool bRefused = false;
  const WaitResult result = WaitFor(
      [&] {
        if (m_nIdentityReplies != nIdentitiesBefore)
          return true;
        bRefused = m_nCommandReplies != nRepliesBefore && m_nCommandStatus != STATUS_OK;
        return bRefused;
      },
      nTimeoutMs, sent);
  switch (result) {
  case WaitResult::Closing:
    return IdentifyResult::Closing;
  case WaitResult::TimedOut:
    return IdentifyResult::TimedOut;
  case WaitResult::Answered:
    break;
  }
  return bRefused ? IdentifyResult::Refused : IdentifyResult::Identified;
}

CUpdateEvent CKorvexUpdate::Tell(CUpdateEvent event) {
  event.nBlocksAcknowledged = m_nBlocksAcknowledged;
  event.left = m_left;
  std::lock_guard<std::mutex> lock(m_observerLock);
  for (CUpdateObserver* pObserver : m_observers)
    pObserver->OnUpdateEvent(event);
  return event;
}

CUpdateEvent CKorvexUpdate::Fail(SequenceStep step, UpdateCause cause, int nTextId,
                                 int32_t nStatus) {
  CUpdateEvent event;
  event.kind = UpdateEventKind::Failed;
  event.step = step;
  event.cause = cause;
  event.nTextId = nTextId;
  event.nStatus = nStatus;
  event.byModel = m_byModelCode;
  return Tell(event);
}

CUpdateEvent CKorvexUpdate::Stopped(SequenceStep step, UpdateCause cause) {
  CUpdateEvent event;
  event.kind = UpdateEventKind::Stopped;
  event.step = step;
  event.cause = cause;
  return Tell(event);
}

CUpdateEvent CKorvexUpdate::Run() {
  m_nBlocksAcknowledged = 0;
  m_left = DeviceLeft::Untouched;

  // Identification.
  switch (IdentifyDevice(m_timing.nReplyTimeoutMs)) {
  case IdentifyResult::CantOpenOut:
    return Fail(SequenceStep::Identifying, UpdateCause::CantOpenOut, IDS_CANT_OPEN_MIDI_OUT);
  case IdentifyResult::Closing:
    return Stopped(SequenceStep::Identifying, UpdateCause::Closed);
  case IdentifyResult::TimedOut:
    return Fail(SequenceStep::Identifying, UpdateCause::NoReply, IDS_TIMEOUT1);
  case IdentifyResult::Refused:
    return Fail(SequenceStep::Identifying, UpdateCause::Refused, IDS_ILLEGAL_DEVICE,
                m_nReplyStatus);
  case IdentifyResult::Identified:
    break;
  }
  CUpdateEvent identified;
  identified.kind = UpdateEventKind::Identified;
  identified.identity = IdentityReply();
  identified.byModel = identified.identity.abyBytes[IDENTITY_MODEL_BYTE];
  identified.bAccepted = IsAcceptedModel(identified.byModel);
  m_byModelCode = identified.byModel;
  Tell(identified);
  if (!identified.bAccepted)
    return Fail(SequenceStep::Identifying, UpdateCause::IllegalModel, IDS_ILLEGAL_DEVICE);
  SetIdentityModel(identified.byModel);
  if (m_fnMayErase) {
    CUpdateEvent waiting;
    waiting.kind = UpdateEventKind::WaitingForYes;
    waiting.step = SequenceStep::Erasing;
    Tell(waiting);
    if (!m_fnMayErase())
      return Stopped(SequenceStep::Erasing, m_bClosing ? UpdateCause::Closed : UpdateCause::Declined);
  }

  // Erase: the device takes as long as it takes.
  int32_t nStatus = 0;
  uint32_t nRepliesBefore = CommandReplies();
  CSendOutcome sent;
  if (SendErase(&sent))
    m_left = DeviceLeft::EraseSent;
  CUpdateEvent event;
  event.kind = UpdateEventKind::Erasing;
  event.step = SequenceStep::Erasing;
  Tell(event);
  switch (WaitForReply(nRepliesBefore, m_timing.nEraseTimeoutMs, sent, nStatus)) {
  case WaitResult::Closing:
    return Stopped(SequenceStep::Erasing, UpdateCause::Closed);
  case WaitResult::TimedOut:
    return Fail(SequenceStep::Erasing, UpdateCause::NoReply, IDS_TIMEOUT2);
  case WaitResult::Answered:
    break;
  }
  event.kind = UpdateEventKind::EraseAnswered;
  event.nStatus = nStatus;
  Tell(event);
  if (nStatus == STATUS_NOT_UPDATE_MODE)
    return Fail(SequenceStep::Erasing, UpdateCause::NotUpdateMode, IDS_SET_VERSIONUP_MODE, nStatus);
  if (nStatus != STATUS_OK)
    return Fail(SequenceStep::Erasing, UpdateCause::Refused, IDS_TRANSFER_ERROR, nStatus);

  // Transfer.
  int32_t nOffset = 0;
  int nSend = 1;
  const int32_t nImageSize = static_cast<int32_t>(IMAGE_SIZE);
  event = CUpdateEvent();
  event.step = SequenceStep::Transferring;
  while (nOffset < nImageSize) {
    event.nBlock = nOffset / BLOCK_LENGTH;
    event.nOffset = nOffset;
    event.nAddress = FLASH_BASE + static_cast<uint32_t>(nOffset);
    event.nLength = nImageSize - nOffset < BLOCK_LENGTH ? nImageSize - nOffset : BLOCK_LENGTH;
    event.nSend = nSend;
    event.nStatus = 0;
    nRepliesBefore = CommandReplies();
    SendBlock(static_cast<int32_t>(event.nAddress), event.nLength, &sent);
    event.kind = UpdateEventKind::BlockSent;
    Tell(event);
    switch (WaitForReply(nRepliesBefore, m_timing.nReplyTimeoutMs, sent, nStatus)) {
    case WaitResult::Closing:
      return Stopped(SequenceStep::Transferring, UpdateCause::Closed);
    case WaitResult::TimedOut:
      return Fail(SequenceStep::Transferring, UpdateCause::NoReply, IDS_TIMEOUT2);
    case WaitResult::Answered:
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(m_timing.nBlockPauseMs));
    if (m_bClosing)
      return Stopped(SequenceStep::Transferring, UpdateCause::Closed);
    event.nStatus = nStatus;
    if (nStatus == STATUS_OK) {
      nSend = 1;
      nOffset += event.nLength;
      ++m_nBlocksAcknowledged;
      m_left = DeviceLeft::PartlyWritten;
      event.kind = UpdateEventKind::BlockAcknowledged;
      event.nOffset = nOffset;
      Tell(event);
    } else {
      event.kind = UpdateEventKind::BlockRefused;
      Tell(event);
      if (nSend == MAX_BLOCK_SENDS)
        return Fail(SequenceStep::Transferring, UpdateCause::TooManyRefusals, IDS_TRANSFER_ERROR,
                    nStatus);
      ++nSend;
    }
  }

  // Finish: only an acknowledged finish completes the update.
  nRepliesBefore = CommandReplies();
  SendFinish(&sent);
  event = CUpdateEvent();
  event.kind = UpdateEventKind::Finishing;
  event.step = SequenceStep::Finishing;
  event.nOffset = nOffset;
  Tell(event);
  switch (WaitForReply(nRepliesBefore, m_timing.nReplyTimeoutMs, sent, nStatus)) {
  case WaitResult::Closing:
    return Stopped(SequenceStep::Finishing, UpdateCause::Closed);
  case WaitResult::TimedOut:
    return Fail(SequenceStep::Finishing, UpdateCause::NoReply, IDS_TRANSFER_ERROR);
  case WaitResult::Answered:
    break;
  }
  if (nStatus != STATUS_OK)
    return Fail(SequenceStep::Finishing, UpdateCause::Refused, IDS_TRANSFER_ERROR, nStatus);
  m_left = DeviceLeft::Updated;
  event.kind = UpdateEventKind::Completed;
  event.nStatus = nStatus;
  return Tell(event);
}
