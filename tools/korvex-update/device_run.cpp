#include "tools/korvex-update/device_run.h"

#include "platform/midi_driver.h"
#include "res/texts.h"

CDeviceRun::CDeviceRun(CMidiDriver& driver, std::shared_ptr<const CFirmwareImage> pImage,
                       const UpdateTiming& timing, const CPortInfo& in, const CPortInfo& out)
    : m_driver(driver), m_timing(timing), m_in(in), m_out(out),
      m_update(driver, std::move(pImage), timing) {
  // First of the observers: every other finds the account up to date.
  m_update.AddObserver(this);
  m_update.SetOutputDevice(out.nId);
  // A device that stops taking bytes fails its send within the reply time
  // limit the owner gave, and the step with it (the wait counts from the
  // start of a send that failed).
  driver.SetSendStallLimit(timing.nReplyTimeoutMs);
}

CDeviceRun::~CDeviceRun() {
  m_update.Stop();
  m_update.StopDispatcher();
  m_update.CloseInput();
  // Nothing is sent any more: the port is free for another program while
  // the process goes on (--all's other devices).
  m_driver.ReleaseOutput(m_out.nId);
}

void CDeviceRun::Stop() {
  m_update.Stop();
  m_driver.StopSends(m_out.nId);
}

bool CDeviceRun::Open() {
  // Here, on the thread that stops the run, not on the run's own: a Stop
  // that comes before the run's thread has begun still ends it.
  m_update.PrepareRun();
  if (!m_update.OpenInput(m_in.nId)) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_account.bInBusy = m_update.InputOpenResult() == MIDI_ALREADY_OPEN;
    return false;
  }
  m_update.StartDispatcher();
  return true;
}

CKorvexUpdate::IdentifyResult CDeviceRun::Identify() {
  return m_update.IdentifyDevice(m_timing.nReplyTimeoutMs);
}

CUpdateEvent CDeviceRun::Run(std::function<bool()> fnMayErase) {
  m_update.SetEraseGate(std::move(fnMayErase));
  return m_update.Run();
}

CRunAccount CDeviceRun::Account() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_account;
}

CFailureContext CDeviceRun::Context() {
  CFailureContext context;
  context.in = m_in;
  context.out = m_out;
  context.in.strOpenFailure = m_in.nId >= 0 ? m_driver.OpenFailure(m_in.nId, true) : std::string();
  context.out.strOpenFailure =
      m_out.nId >= 0 ? m_driver.OpenFailure(m_out.nId, false) : std::string();
  context.account = Account();
  const IdentityReplyRecord reply = m_update.IdentityReply();
  context.identity.assign(reply.abyBytes, reply.abyBytes + reply.nLength);
  context.nReplyTimeLimitMs = m_timing.nReplyTimeoutMs;
  context.nEraseTimeLimitMs = m_timing.nEraseTimeoutMs;
  return context;
}

CErrorReport CDeviceRun::OpenFailureReport(bool bInput) {
  return DescribeOpenFailure(bInput, Context());
}

void CDeviceRun::OnUpdateEvent(const CUpdateEvent& event) {
  std::lock_guard<std::mutex> lock(m_lock);
  CRunAccount& account = m_account;
  account.step = event.step;
  account.left = event.left;
  account.nBlocksAcknowledged = event.nBlocksAcknowledged;
  switch (event.kind) {
  case UpdateEventKind::BlockSent:
    account.nBlockAddress = event.nAddress;
    account.nBlockSends = event.nSend;
    if (event.nSend == 1)
      ++account.nBlocksSent;
    else
      ++account.nResends;
    break;
  case UpdateEventKind::EraseAnswered:
  case UpdateEventKind::BlockAcknowledged:
  case UpdateEventKind::BlockRefused:
    account.nLastStatus = event.nStatus;
    break;
  case UpdateEventKind::Failed:
    if (event.cause == UpdateCause::Refused || event.cause == UpdateCause::NotUpdateMode ||
        event.cause == UpdateCause::TooManyRefusals)
      account.nLastStatus = event.nStatus;
    break;
  default:
    break;
  }
}

void CDeviceRun::OnWireMessage(const CWireMessage& message) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!message.bSent) {
    m_account.bReceivedAny = true;
    return;
  }
  if (message.nResult == MIDI_OK)
    return;
  if (message.nResult == MIDI_ALREADY_OPEN)
    m_account.bOutBusy = true;
  // The first failure is the one that counts.
  if (m_account.strFailedSend.empty() && message.bOpened)
    m_account.strFailedSend = "sending " + DescribeMessage(message.pData, message.nCount) +
                              " failed: " + MidiResultText(message.nResult);
}

void CDeviceRun::OnPortGone(bool bInput) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    (bInput ? m_account.bInGone : m_account.bOutGone) = true;
  }
  m_wake();
}
