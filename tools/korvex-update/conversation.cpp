#include "tools/korvex-update/conversation.h"

#include "protocol/data_block.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "protocol/update_sequence.h"
#include "res/texts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

const int BLOCK_COUNT = int((IMAGE_SIZE + BLOCK_LENGTH - 1) / BLOCK_LENGTH);

int BlockNumber(uint32_t nAddress) { return int((nAddress - FLASH_BASE) / BLOCK_LENGTH) + 1; }

CConversation::~CConversation() {
  if (m_pTrace && m_bTraceOwned)
    std::fclose(m_pTrace);
}

bool CConversation::OpenTrace(const std::string& strPath) {
  if (strPath == "-") {
    m_pTrace = stdout;
    return true;
  }
  // Appending: nothing is emptied yet, and every line goes at the end.
  m_pTrace = std::fopen(strPath.c_str(), "a");
  m_bTraceOwned = m_pTrace != nullptr;
  return m_pTrace != nullptr;
}

bool CConversation::StartTrace() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_pTrace)
    return true;
  // Only a file has contents to empty: a device or a pipe takes lines as
  // they come.
  struct stat info;
  const int fd = fileno(m_pTrace);
  if (fstat(fd, &info) != 0)
    return false;
  return !S_ISREG(info.st_mode) || ftruncate(fd, 0) == 0;
}

long long CConversation::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               m_start)
      .count();
}

void CConversation::CheckTrace() {
  if (std::fflush(m_pTrace) != 0 || std::ferror(m_pTrace)) {
    int nExpected = 0;
    m_nTraceError.compare_exchange_strong(nExpected, errno ? errno : EIO);
  }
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
  if (bSent) {
    m_nLastSent = std::min(nCount, sizeof m_abyLastSent);
    std::memcpy(m_abyLastSent, pData, m_nLastSent);
  }
  if (!m_pTrace)
    return true;
  if (m_nTraceError == 0) {
    std::fprintf(m_pTrace, "%lld %s", ElapsedMs(), bSent ? "OUT" : "IN");
    for (size_t i = 0; i < nCount; ++i)
      std::fprintf(m_pTrace, " %02X", pData[i]);
    std::fputc('\n', m_pTrace);
    CheckTrace();
  }
  return m_nTraceError == 0;
}

void CConversation::OnSendFailed(int nResult) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_strFailedSend.empty())
    m_strFailedSend = "sending " + DescribeMessage(m_abyLastSent, m_nLastSent) +
                      " failed: " + MidiResultText(nResult);
  if (!m_pTrace)
    return;
  std::fprintf(m_pTrace, "%lld FAILED %s\n", ElapsedMs(), MidiResultText(nResult));
  CheckTrace();
}

void CConversation::OnOpenFailed(int nResult) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_pTrace)
    return;
  std::fprintf(m_pTrace, "%lld FAILED opening the MIDI OUT port: %s\n", ElapsedMs(),
               MidiResultText(nResult));
  CheckTrace();
}

void CConversation::OnPortGone(bool bInput) {
  std::lock_guard<std::mutex> lock(m_lock);
  (bInput ? m_state.bInGone : m_state.bOutGone) = true;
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
