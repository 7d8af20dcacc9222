// The update object's ports, messages and dispatcher: every message leaves
// through SendSysEx under the send lock, assembled in the object's own
// buffer, so the worker's and the dispatcher's messages never mix; nothing
// is allocated on the way.
#include "engine/korvex_update.h"

#include "protocol/data_block.h"
#include "protocol/messages.h"

#include <algorithm>
#include <cstring>

namespace {
// Constant from end to end, so SendIdentityRequest hands it to SendSysEx as it stands instead of
// copying it into the send buffer.
constexpr uint8_t IDENTITY_REQUEST_FORM[] = {SYSEX_START, UNIVERSAL_NON_REAL_TIME, DEVICE_CHANNEL,
                                             GENERAL_INFORMATION, IDENTITY_REQUEST, SYSEX_END};
} // namespace

CKorvexUpdate::CKorvexUpdate(CMidiDriver& driver, std::shared_ptr<const CFirmwareImage> pImage,
                             const UpdateTiming& timing)
    : m_midiIn(driver), m_midiOut(driver), m_pDoneEvent(std::make_unique<CEvent>()),
      m_driver(driver), m_timing(timing), m_pImage(std::move(pImage)),
      // The family code is 0x00 until a device of an accepted model has
      // been identified.
      m_identityReplyForm(MakeIdentityReply(0x00, 0x00, 0x00, 0x00, "1000")),
      m_pSendBuffer(std::make_unique<uint8_t[]>(SEND_BUFFER_SIZE)) {
  // Unpaced, an arriving message kicks the timer through this pointer. Paced, the pointer stays
  // unset and messages wait for the next tick.
  if (!m_timing.bPaced)
    m_midiIn.m_pKickTimer = &m_timer;
  m_midiIn.m_onGone = [this] { TellPortGone(true); };
}

// Stopped while every member is still alive: m_timer is declared first and so destroyed last, and
// a tick in between would run PollInbound on locks and buffers already gone.
CKorvexUpdate::~CKorvexUpdate() { m_timer.Stop(); }

// The pointer is not owned, and duplicates are not filtered: an observer added twice is told
// twice.
void CKorvexUpdate::AddObserver(CUpdateObserver* pObserver) {
  std::lock_guard<std::mutex> lock(m_observerLock);
  m_observers.push_back(pObserver);
}

// Drops every entry equal to pObserver; an unknown pointer changes nothing. The callbacks run
// under the same lock, so once this returns none is still running in the observer. For that reason
// it must not be called from a callback: the thread would lock a mutex it already holds.
void CKorvexUpdate::RemoveObserver(CUpdateObserver* pObserver) {
  std::lock_guard<std::mutex> lock(m_observerLock);
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), pObserver),
                    m_observers.end());
}

void CKorvexUpdate::SetFirmware(std::shared_ptr<const CFirmwareImage> pImage) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  m_pImage = std::move(pImage);
}

// The caller gets a share of its own, so the image stays alive even when SetFirmware replaces it
// right afterwards.
std::shared_ptr<const CFirmwareImage> CKorvexUpdate::Firmware() const {
  std::lock_guard<std::mutex> lock(m_sendLock);
  return m_pImage;
}

bool CKorvexUpdate::OpenInput(int nDeviceId) {
  m_midiIn.Close();
  // Between Close and Start, so that the discard cannot take a message of the newly opened port.
  m_midiIn.DiscardQueued();
  m_midiIn.m_nDeviceId = nDeviceId;
  return m_midiIn.Start() == 1;
}

bool CKorvexUpdate::MayUpdate(int nInDeviceId, int nOutDeviceId) {
  const std::shared_ptr<const CFirmwareImage> pImage = Firmware();
  // Without an image, or with one that is no placeholder, the driver is not asked. With a
  // placeholder, one port that may be real is enough to refuse.
  return !(pImage && pImage->IsPlaceholder()) ||
         (!m_driver.InMayBeRealDevice(nInDeviceId) && !m_driver.OutMayBeRealDevice(nOutDeviceId));
}

void CKorvexUpdate::StartDispatcher() {
  m_timer.Start(m_timing.nPollPeriodMs, [this] { PollInbound(); });
}

void CKorvexUpdate::Stop() {
  // The flag goes before the signal: WaitFor looks at it after waking, and a waiter woken first
  // could find it clear, use up the signal and wait on.
  m_bClosing = true;
  m_nReplyStatus = STATUS_CLOSING;
  m_pDoneEvent->Set();
}

void CKorvexUpdate::RestartTimeLimit() {
  // WaitFor compares this count with its own copy and sets a new deadline when they differ. A wait
  // of 1000 ms restarted after 900 ms thus ends at about 1900 ms.
  ++m_nLimitRestarts;
  // The wait wakes, finds no answer, and waits again from now.
  m_pDoneEvent->Set();
}

// The lock keeps the byte from changing while SendIdentityReply sends this same array.
void CKorvexUpdate::SetIdentityModel(uint8_t byCode) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  m_identityReplyForm[IDENTITY_MODEL_BYTE] = byCode;
}

IdentityReplyRecord CKorvexUpdate::IdentityReply() {
  std::lock_guard<std::mutex> lock(m_replyLock);
  return m_identityReply;
}

// Runs with m_observerLock held, and for a sent message inside m_sendLock too; an observer that
// sent from here would lock a mutex its own thread holds.
void CKorvexUpdate::TellWire(const CWireMessage& message) {
  std::lock_guard<std::mutex> lock(m_observerLock);
  for (CUpdateObserver* pObserver : m_observers)
    pObserver->OnWireMessage(message);
}

// The first refusal ends the round: observers after it are not asked, and those before it hear no
// more of the message. With no observers the message goes out.
bool CKorvexUpdate::TellSending(const CWireMessage& message) {
  std::lock_guard<std::mutex> lock(m_observerLock);
  for (CUpdateObserver* pObserver : m_observers)
    if (!pObserver->OnSending(message))
      return false;
  return true;
}

void CKorvexUpdate::TellPortGone(bool bInput) {
  std::lock_guard<std::mutex> lock(m_observerLock);
  for (CUpdateObserver* pObserver : m_observers)
    pObserver->OnPortGone(bInput);
}

int CKorvexUpdate::SendSysEx(const uint8_t* pData, int nCount, WireMessageKind kind,
                             uint32_t nAddress, CSendOutcome* pOutcome) {
  CWireMessage message;
  message.bSent = true;
  message.time = std::chrono::steady_clock::now();
  message.pData = pData;
  message.nCount = static_cast<size_t>(nCount);
  message.kind = kind;
  message.nAddress = nAddress;
  // Filled in before anything can fail, so a message kept back or an output that does not open
  // also leaves a start time and bWhole false.
  if (pOutcome)
    *pOutcome = {message.time, false};
  message.bOpened = m_midiOut.Open(m_nOutDeviceId) == 1;
  if (message.bOpened) {
    if (!TellSending(message)) {
      m_midiOut.Close();
      return 1;
    }
    MidiHeader header;
    header.pData = const_cast<uint8_t*>(pData); // the driver only reads an outbound buffer
    header.nBufferLength = static_cast<uint32_t>(nCount);
    header.nFlags = MIDI_HEADER_PREPARED;
    m_midiOut.SendLongMsg(&header);
    m_midiOut.Close();
  }
  message.nResult = m_midiOut.m_nLastResult;
  // WaitFor counts the limit from the end of a whole send, but from the start of any other.
  if (pOutcome)
    pOutcome->bWhole = message.bOpened && message.nResult == MIDI_OK;
  if (message.nResult == MIDI_DEVICE_GONE)
    TellPortGone(false);
  TellWire(message);
  // A send that fails after the open still returns 0; the failure shows only in pOutcome and in
  // the result told to the observers.
  return message.bOpened ? 0 : -1;
}

// nCount must not exceed SEND_BUFFER_SIZE; it is not checked here. The address is passed as 0,
// since only blocks carry one.
int CKorvexUpdate::SendAssembled(const uint8_t* pMsg, size_t nCount, WireMessageKind kind,
                                 CSendOutcome* pOutcome) {
  std::memcpy(m_pSendBuffer.get(), pMsg, nCount);
  return SendSysEx(m_pSendBuffer.get(), static_cast<int>(nCount), kind, 0, pOutcome);
}

int CKorvexUpdate::SendIdentityRequest(CSendOutcome* pOutcome) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  return SendSysEx(IDENTITY_REQUEST_FORM, sizeof IDENTITY_REQUEST_FORM,
                   WireMessageKind::IdentityRequest, 0, pOutcome);
}

void CKorvexUpdate::SendIdentityReply() {
  std::lock_guard<std::mutex> lock(m_sendLock);
  SendSysEx(m_identityReplyForm.data(), static_cast<int>(m_identityReplyForm.size()),
            WireMessageKind::IdentityReply);
}

void CKorvexUpdate::SendReply(uint8_t byResult) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  const ReplyBytes reply = MakeReply(m_byModelCode, byResult);
  SendAssembled(reply.data(), reply.size(), WireMessageKind::Reply);
}

bool CKorvexUpdate::SendErase(CSendOutcome* pOutcome) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  const CommandBytes erase = MakeCommand(m_byModelCode, CMD_ERASE);
  // Only an observer's refusal (1) gives false; an output that could not be opened (-1) counts as
  // true.
  return SendAssembled(erase.data(), erase.size(), WireMessageKind::Erase, pOutcome) != 1;
}

void CKorvexUpdate::SendFinish(CSendOutcome* pOutcome) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  const CommandBytes finish = MakeCommand(m_byModelCode, CMD_FINISH);
  SendAssembled(finish.data(), finish.size(), WireMessageKind::Finish, pOutcome);
}

void CKorvexUpdate::SendBlock(int32_t nAddress, int32_t nLength, CSendOutcome* pOutcome) {
  // The image is read under the send lock, under which SetFirmware puts
  // another in its place.
  std::lock_guard<std::mutex> lock(m_sendLock);
  // Built directly in the send buffer, so SendAssembled and its copy are not needed.
  const size_t nCount = AssembleDataBlock(m_pSendBuffer.get(), m_byModelCode,
                                          m_pImage ? m_pImage->Bytes() : nullptr, nAddress,
                                          nLength);
  // A count of 0 means there is no message. The outcome is written even then, because Run reuses
  // one CSendOutcome for all its steps and would otherwise time this block by the message before
  // it.
  if (nCount != 0)
    SendSysEx(m_pSendBuffer.get(), static_cast<int>(nCount), WireMessageKind::Block,
              static_cast<uint32_t>(nAddress), pOutcome);
  else if (pOutcome)
    *pOutcome = {std::chrono::steady_clock::now(), false};
}

void CKorvexUpdate::RecordIdentityReply(const uint8_t* pMsg, uint32_t nLength) {
  // Counted and signalled in one step under the lock: a worker that finds
  // the count moved (under the same lock) also finds the signal given.
  std::lock_guard<std::mutex> lock(m_replyLock);
  // Longer replies are cut to the record's size. A shorter one leaves older bytes behind it, so
  // nLength tells how many are valid.
  m_identityReply.nLength = std::min(nLength, IDENTITY_REPLY_LENGTH);
  std::memcpy(m_identityReply.abyBytes, pMsg, m_identityReply.nLength);
  ++m_nIdentityReplies;
  m_pDoneEvent->Set();
}

// Status and count change together, so WaitForReply never pairs a new count with an old status. If
// two replies arrive before the worker looks, the later status wins.
void CKorvexUpdate::RecordCommandReply(int32_t nStatus) {
  std::lock_guard<std::mutex> lock(m_replyLock);
  m_nCommandStatus = nStatus;
  ++m_nCommandReplies;
  m_pDoneEvent->Set();
}

void CKorvexUpdate::PollInbound() {
  // Both the timer and WaitFor's last look before a time-out come here; the lock keeps them from
  // handling the same message twice.
  std::lock_guard<std::mutex> poll(m_pollLock);
  // A message shorter than the bytes its form reads is not recognised, so
  // that no byte past its end is read.
  uint32_t nLength = 0;
  while (const uint8_t* pMsg = m_midiIn.PeekSysEx(&nLength)) {
    CWireMessage message;
    message.time = std::chrono::steady_clock::now();
    message.pData = pMsg;
    message.nCount = nLength;
    TellWire(message);
    if (nLength >= FORM_BYTES && pMsg[0] == SYSEX_START) {
      // A command carrying another model code gets no answer at all, not even a rejection.
      if (pMsg[1] == MANUFACTURER_ID && pMsg[MODEL_CODE_BYTE] == m_byModelCode) {
        switch (pMsg[COMMAND_BYTE]) {
        case CMD_REPLY:
          if (nLength >= REPLY_BYTES) {
            m_nReplyStatus = pMsg[REPLY_STATUS_BYTE];
            RecordCommandReply(pMsg[REPLY_STATUS_BYTE]);
          }
          break;
        case CMD_DATA_BLOCK:
          // Recorded as the original did; no step of ours awaits one.
          m_nReplyStatus = STATUS_OK;
          // Moves no reply count, so a waiting worker wakes, finds no answer and waits on.
          m_pDoneEvent->Set();
          break;
        case CMD_BLOCK_REQUEST:
          // A request whose header cannot be read is dropped without a reply.
          if (CBlockRange range; ReadBlockHeader(pMsg, nLength, range))
            SendBlock(static_cast<int32_t>(range.m_nAddress),
                      static_cast<int32_t>(range.m_nLength));
          break;
        case CMD_ERASE:
        case CMD_FINISH:
        case CMD_RESERVED5:
          // Acknowledged only: nothing is erased or finished on this side.
          SendReply(STATUS_OK);
          break;
        default:
          SendReply(STATUS_REJECTED);
          break;
        }
      } else if (pMsg[1] == UNIVERSAL_NON_REAL_TIME && pMsg[3] == GENERAL_INFORMATION) {
        switch (pMsg[IDENTITY_SUB_ID_BYTE]) {
        case IDENTITY_REQUEST:
          SendIdentityReply();
          break;
        case IDENTITY_REPLY:
          if (nLength >= IDENTITY_REPLY_BYTES) {
            // Recorded before the signal: the worker it releases reads them.
            m_nReplyStatus = STATUS_OK;
            m_byReportedModel = pMsg[IDENTITY_MODEL_BYTE];
            RecordIdentityReply(pMsg, nLength);
          }
          break;
        default:
          SendReply(STATUS_REJECTED);
          break;
        }
      }
    }
    // Popped last because pMsg is read until here, and popped for unrecognised messages too, or
    // the loop would peek at the same one forever.
    m_midiIn.PopSysEx();
  }
}
