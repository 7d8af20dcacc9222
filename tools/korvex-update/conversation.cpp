#include "tools/korvex-update/conversation.h"

#include "protocol/data_block.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "protocol/update_sequence.h"
#include "res/texts.h"
#include "tools/korvex-update/trace_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

const int BLOCK_COUNT = int((IMAGE_SIZE + BLOCK_LENGTH - 1) / BLOCK_LENGTH);

int BlockNumber(uint32_t nAddress) { return int((nAddress - FLASH_BASE) / BLOCK_LENGTH) + 1; }

CConversation::~CConversation() = default;

bool CConversation::OpenTrace(const std::string& strPath, COutputWriter& output,
                              std::string& strError) {
  if (strPath == "-") {
    m_pTraceWriter = &output;
    m_fdTrace = 1;
    return true;
  }
  CTraceFile file;
  if (!OpenTraceFile(strPath, file, strError))
    return false;
  m_fdTrace = file.fd;
  m_bTraceEmptiable = file.bEmptiable;
  m_pOwnTraceWriter = std::make_unique<COutputWriter>();
  // Its thread may be held in a write at the end: the file closes after it.
  m_pOwnTraceWriter->CloseWhenDone(file.fd);
  m_pTraceWriter = m_pOwnTraceWriter.get();
  m_pTraceWriter->SetFailureHandler([this](int, int nError) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // After the erase the update goes on; the trace stops there.
      if (m_state.bEraseSent) {
        m_bTraceStopped = true;
        return;
      }
      FailTrace(std::strerror(nError));
    }
    Wake();
  });
  return true;
}

bool CConversation::StartTrace() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Only a file of this user's has contents to empty: a device or a pipe
  // takes lines as they come, and another user's file is not ours to empty.
  return !m_bTraceEmptiable || ftruncate(m_fdTrace, 0) == 0;
}

void CConversation::SetTraceStallLimit(uint32_t nMs) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_nTraceStallMs = nMs;
}

void CConversation::SetWake(std::function<void()> onChange) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_onChange = std::move(onChange);
}

void CConversation::Wake() {
  // Under the lock, so that once SetWake has replaced the wake no call of
  // the old one is still under way; a wake takes no lock of ours.
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_onChange)
    m_onChange();
}

void CConversation::StopWaiting() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bStopping = true;
  }
  if (m_pTraceWriter)
    m_pTraceWriter->Cancel();
}

bool CConversation::BlockErase() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_state.bEraseSent)
    return false;
  m_bEraseBlocked = true;
  return true;
}

std::string CConversation::TraceError() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strTraceError;
}

void CConversation::FailTrace(const std::string& strWhy) {
  if (m_strTraceError.empty())
    m_strTraceError = strWhy;
}

bool CConversation::Trace(const std::string& strLine, bool bWait, bool bErase) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_strTraceError.empty())
      return false;
    if (m_bTraceStopped) {
      ++m_nLostLines;
      m_nLostBytes += strLine.size();
      return true;
    }
  }
  const bool bQueued = m_pTraceWriter->Write(m_fdTrace, strLine);
  bool bShown = bQueued;
  bool bHeld = false; // the wait for the trace ended, with nothing lost
  std::string strWhy = "takes no more bytes";
  if (bQueued && bWait) {
    // Before the erase nothing goes out that the trace does not show.
    bShown = m_pTraceWriter->FlushUnlessCancelled(m_nTraceStallMs);
    const COutputStreamState state = m_pTraceWriter->State(m_fdTrace);
    if (state.nError != 0)
      strWhy = std::string("failed: ") + std::strerror(state.nError);
    else if (!bShown)
      strWhy = "took no bytes for " + std::to_string(m_nTraceStallMs) + " ms";
    bHeld = !bShown && state.nError == 0 && state.nDropped == 0;
    bShown = bShown && state.nError == 0 && state.nDropped == 0;
  }
  if (bShown)
    return true;
  bool bStopped;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_state.bEraseSent && !bErase) {
      m_bTraceStopped = true;
      return true;
    }
    // The erase does not go out: the flash holds what it held.
    if (bErase)
      m_state.bEraseSent = false;
    // A run being stopped ended the wait: the message stays back, and the
    // trace has not failed.
    bStopped = bHeld && m_bStopping;
    if (!bStopped)
      FailTrace("it " + strWhy);
  }
  // The message's line may still reach the trace: what follows it says it
  // was not sent.
  if (bWait)
    m_pTraceWriter->Write(m_fdTrace,
                          std::to_string(ElapsedMs()) + " FAILED not sent: " +
                              (bStopped ? "the update was stopped" : "the trace " + strWhy) + "\n",
                          true);
  if (!bStopped)
    Wake();
  return false;
}

bool CConversation::EndTrace(uint32_t nStallMs, uint32_t nLimitMs) {
  if (!m_pTraceWriter)
    return true;
  uint64_t nLostLines, nLostBytes;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    nLostLines = m_nLostLines;
    nLostBytes = m_nLostBytes;
  }
  COutputStreamState state = m_pTraceWriter->State(m_fdTrace);
  nLostLines += state.nDroppedWrites;
  nLostBytes += state.nDropped;
  if (nLostLines > 0)
    m_pTraceWriter->Write(m_fdTrace,
                          std::to_string(ElapsedMs()) + " LOST " + std::to_string(nLostLines) +
                              " lines (" + std::to_string(nLostBytes) +
                              " bytes) were not traced: the trace stopped taking them after "
                              "the erase\n",
                          true);
  const bool bWritten = m_pTraceWriter->Flush(nStallMs, nLimitMs);
  state = m_pTraceWriter->State(m_fdTrace);
  return bWritten && nLostLines == 0 && state.nError == 0 && state.nDropped == 0;
}

long long CConversation::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               m_start)
      .count();
}

bool CConversation::OnMessage(bool bSent, const uint8_t* pData, size_t nCount) {
  std::unique_lock<std::mutex> lock(m_lock);
  CResend resend;
  if (Follow(bSent, pData, nCount, &resend) && m_onResend) {
    const auto onResend = m_onResend;
    lock.unlock();
    onResend(resend);
    lock.lock();
  }
  const bool bErase = bSent && m_state.step == UpdateStep::Erase && !m_bEraseTraced;
  if (bErase && m_bEraseBlocked) {
    m_state.bEraseSent = false;
    return false;
  }
  m_bEraseTraced = m_bEraseTraced || bErase;
  // What the program sends before the erase (the erase's own included) goes
  // out once the trace has it; the device's messages are never held up.
  const bool bWait = bSent && (bErase || !m_state.bEraseSent);
  if (bSent) {
    m_nLastSent = std::min(nCount, sizeof m_abyLastSent);
    std::memcpy(m_abyLastSent, pData, m_nLastSent);
  }
  if (!m_pTraceWriter)
    return true;
  lock.unlock();
  static const char HEX[] = "0123456789ABCDEF";
  std::string strLine = std::to_string(ElapsedMs()) + (bSent ? " OUT" : " IN");
  strLine.reserve(strLine.size() + 3 * nCount + 1);
  for (size_t i = 0; i < nCount; ++i) {
    strLine += ' ';
    strLine += HEX[pData[i] >> 4];
    strLine += HEX[pData[i] & 15];
  }
  strLine += '\n';
  return Trace(strLine, bWait, bErase);
}

void CConversation::OnSendFailed(int nResult) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_strFailedSend.empty())
    m_strFailedSend = "sending " + DescribeMessage(m_abyLastSent, m_nLastSent) +
                      " failed: " + MidiResultText(nResult);
  if (!m_pTraceWriter)
    return;
  lock.unlock();
  Trace(std::to_string(ElapsedMs()) + " FAILED " + MidiResultText(nResult) + "\n");
}

void CConversation::OnOpenFailed(int nResult) {
  if (!m_pTraceWriter)
    return;
  Trace(std::to_string(ElapsedMs()) + " FAILED opening the MIDI OUT port: " +
        MidiResultText(nResult) + "\n");
}

void CConversation::OnPortGone(bool bInput) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    (bInput ? m_state.bInGone : m_state.bOutGone) = true;
  }
  Wake();
}

void CConversation::OnPortBusy(bool bInput) {
  std::lock_guard<std::mutex> lock(m_lock);
  (bInput ? m_state.bInBusy : m_state.bOutBusy) = true;
}

void CConversation::SetResendHandler(std::function<void(const CResend&)> onResend) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_onResend = std::move(onResend);
}

CConversationState CConversation::State() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state;
}

bool CConversation::Follow(bool bSent, const uint8_t* pData, size_t nCount, CResend* pResend) {
  CConversationState& state = m_state;
  const int nCommand =
      nCount >= 6 && pData[0] == SYSEX_START && pData[1] == MANUFACTURER_ID ? pData[4] : -1;
  if (!bSent) {
    state.bReceivedAny = true;
    if (nCommand == CMD_REPLY) {
      state.nLastStatus = pData[5];
      if (state.step == UpdateStep::Block && pData[5] == 0 && !m_bBlockTaken) {
        m_bBlockTaken = true;
        ++state.nBlocksAcknowledged;
      }
    }
    return false;
  }
  // The program's answers to the device (replies, its identity) are no step
  // of the update.
  if (nCount >= 6 && pData[0] == SYSEX_START && pData[1] == UNIVERSAL_NON_REAL_TIME &&
      pData[3] == GENERAL_INFORMATION && pData[4] == IDENTITY_REQUEST) {
    state.step = UpdateStep::Identify;
  } else if (nCommand == CMD_ERASE) {
    state.step = UpdateStep::Erase;
    state.bEraseSent = true;
  } else if (nCommand == CMD_FINISH) {
    state.step = UpdateStep::Finish;
  } else if (CBlockRange range;
             nCommand == CMD_DATA_BLOCK && ReadBlockHeader(pData, nCount, range)) {
    const uint32_t nAddress = range.m_nAddress;
    if (state.step == UpdateStep::Block && state.nBlockSends > 0 &&
        nAddress == state.nBlockAddress) {
      ++state.nBlockSends;
      ++state.nResends;
      *pResend = {nAddress, state.nLastStatus, state.nBlockSends};
      return true;
    }
    state.step = UpdateStep::Block;
    state.nBlockAddress = nAddress;
    state.nBlockSends = 1;
    ++state.nBlocksSent;
    m_bBlockTaken = false;
  }
  return false;
}

std::string CConversation::FailedSendText() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strFailedSend;
}

std::string DescribeMessage(const uint8_t* pData, size_t nCount) {
  if (nCount == 0 || pData[0] != SYSEX_START)
    return "a short message";
  if (nCount >= 5 && pData[1] == UNIVERSAL_NON_REAL_TIME && pData[3] == GENERAL_INFORMATION) {
    if (pData[4] == IDENTITY_REQUEST)
      return "the identity request";
    if (pData[4] == IDENTITY_REPLY)
      return "the identity reply";
  }
  if (nCount >= 5 && pData[1] == MANUFACTURER_ID) {
    switch (pData[4]) {
    case CMD_REPLY:
      return "a reply";
    case CMD_ERASE:
      return "the erase";
    case CMD_FINISH:
      return "the finish";
    case CMD_DATA_BLOCK:
      if (CBlockRange range; ReadBlockHeader(pData, nCount, range)) {
        const uint32_t nAddress = range.m_nAddress;
        char szBlock[64];
        const uint32_t nBlocks = (IMAGE_SIZE + BLOCK_LENGTH - 1) / BLOCK_LENGTH;
        const uint32_t nOffset = nAddress - FLASH_BASE;
        // A block of the update's own sequence has its number; one that
        // answers a device's request is named by its address alone.
        if (nAddress >= FLASH_BASE && nAddress < FLASH_END && nOffset % BLOCK_LENGTH == 0)
          std::snprintf(szBlock, sizeof szBlock, "block %u of %u at 0x%X",
                        nOffset / BLOCK_LENGTH + 1, nBlocks, nAddress);
        else
          std::snprintf(szBlock, sizeof szBlock, "the data block at 0x%X", nAddress);
        return szBlock;
      }
      break;
    default:
      break;
    }
  }
  return "a SysEx message";
}
