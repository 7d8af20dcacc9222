#include "sim/korvex_sim.h"

#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "sim/unpack7.h"

#include <algorithm>

namespace {
// Header, address and length before the packed bytes; CRC and F7 after them.
constexpr size_t BLOCK_FIELDS_BEFORE = 12;
constexpr size_t BLOCK_MESSAGE_OVERHEAD = 18;
constexpr uint8_t REAL_TIME_CLOCK = 0xF8;
} // namespace

CKorvexSim::CKorvexSim(CKorvexLink& link, const CKorvexSimOptions& options)
    : m_link(link), m_options(options), m_flash(IMAGE_SIZE, 0x00), m_block(MAX_BLOCK_LENGTH) {}

void CKorvexSim::SetOptions(const CKorvexSimOptions& options) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_options = options;
}

void CKorvexSim::Receive(const uint8_t* pData, size_t nCount) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_received.emplace_back(pData, pData + nCount);
  if (m_options.m_nSilentFrom >= 0 &&
      m_received.size() > static_cast<size_t>(m_options.m_nSilentFrom))
    return;
  if (nCount < 5 || pData[0] != SYSEX_START)
    return;

  if (pData[1] == UNIVERSAL_NON_REAL_TIME && pData[3] == GENERAL_INFORMATION &&
      pData[4] == IDENTITY_REQUEST) {
    if (m_options.m_abSilent[SIM_MSG_IDENTITY])
      return;
    const CKorvexSimOptions& o = m_options;
    std::vector<uint8_t> reply = {SYSEX_START,  UNIVERSAL_NON_REAL_TIME, DEVICE_CHANNEL,
                                  GENERAL_INFORMATION, IDENTITY_REPLY, MANUFACTURER_ID,
                                  o.m_byModel,  o.m_byFamilyHigh,  o.m_byMemberLow,
                                  o.m_byMemberHigh};
    reply.insert(reply.end(), o.m_szRevision, o.m_szRevision + 4);
    reply.push_back(SYSEX_END);
    SendMessage(reply, o.m_anDelayMs[SIM_MSG_IDENTITY]);
    return;
  }
  // Command messages for another model are not ours; the program's own
  // replies (and identity replies) need no answer.
  if (pData[1] != MANUFACTURER_ID || pData[3] != m_options.m_byModel)
    return;
  switch (pData[4]) {
  case CMD_ERASE:
    if (!m_options.m_abSilent[SIM_MSG_ERASE])
      OnErase();
    break;
  case CMD_DATA_BLOCK:
    OnDataBlock(pData, nCount);
    break;
  case CMD_FINISH:
    if (!m_options.m_abSilent[SIM_MSG_FINISH])
      OnFinish();
    break;
  default:
    break;
  }
}

void CKorvexSim::OnErase() {
  const uint32_t nDelayMs = m_options.m_anDelayMs[SIM_MSG_ERASE];
  if (!m_options.m_bVersionUpMode) {
    SendReply(SIM_STATUS_NOT_UPDATE_MODE, nDelayMs);
    return;
  }
  m_flash.assign(IMAGE_SIZE, 0xFF);
  m_bFinished = false;
  SendReply(SIM_STATUS_OK, nDelayMs);
}

void CKorvexSim::OnDataBlock(const uint8_t* pData, size_t nCount) {
  uint32_t nAddress = 0;
  uint32_t nLength = 0;
  // The program's answer to our block request is checked and kept aside:
  // it is neither written nor answered.
  if (!m_pendingRequests.empty() && nCount >= BLOCK_FIELDS_BEFORE &&
      Read7BitField(pData + 5, 5) == m_pendingRequests.front().m_nAddress &&
      Read7BitField(pData + 10, 2) == m_pendingRequests.front().m_nLength) {
    m_pendingRequests.pop_front();
    m_requestAnswers.push_back(DecodeBlock(pData, nCount, false, nAddress, nLength));
    return;
  }
  if (m_options.m_abSilent[SIM_MSG_BLOCK])
    return;

  uint8_t byStatus = SIM_STATUS_NOT_UPDATE_MODE;
  if (m_options.m_bVersionUpMode) {
    const bool bCorrupt = nCount >= BLOCK_FIELDS_BEFORE &&
                          TakeFault(m_options.m_corrupt, Read7BitField(pData + 5, 5));
    byStatus = DecodeBlock(pData, nCount, bCorrupt, nAddress, nLength);
    if (byStatus == SIM_STATUS_OK && TakeFault(m_options.m_refuse, nAddress))
      byStatus = m_options.m_byRefuseStatus;
    if (byStatus == SIM_STATUS_OK)
      std::copy(m_block.begin(), m_block.begin() + nLength,
                m_flash.begin() + (nAddress - FLASH_BASE));
  }

  const uint32_t nDelayMs = m_options.m_anDelayMs[SIM_MSG_BLOCK];
  const int nIndex = m_nBlocksSeen++;
  if (nIndex == m_options.m_nIdentityRequestAfterBlock)
    SendMessage({SYSEX_START, UNIVERSAL_NON_REAL_TIME, DEVICE_CHANNEL, GENERAL_INFORMATION,
                 IDENTITY_REQUEST, SYSEX_END},
                nDelayMs);
  if (nIndex == m_options.m_nBlockRequestAfterBlock) {
    std::vector<uint8_t> request = {SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL,
                                    m_options.m_byModel, CMD_BLOCK_REQUEST};
    request.resize(BLOCK_FIELDS_BEFORE + 1);
    Write7BitField(&request[5], m_options.m_nRequestAddress, 5);
    Write7BitField(&request[10], m_options.m_nRequestLength, 2);
    request[BLOCK_FIELDS_BEFORE] = SYSEX_END;
    m_pendingRequests.push_back({m_options.m_nRequestAddress, m_options.m_nRequestLength & 0x3FFF});
    SendMessage(request, nDelayMs);
  }
  SendReply(byStatus, nDelayMs);
}

uint8_t CKorvexSim::DecodeBlock(const uint8_t* pData, size_t nCount, bool bCorrupt,
                                uint32_t& nAddress, uint32_t& nLength) {
  if (nCount < BLOCK_MESSAGE_OVERHEAD)
    return SIM_STATUS_BAD_LENGTH;
  nAddress = Read7BitField(pData + 5, 5);
  nLength = Read7BitField(pData + 10, 2);
  const int32_t nPacked = PackedLength(static_cast<int32_t>(nLength));
  if (nCount != nPacked + BLOCK_MESSAGE_OVERHEAD)
    return SIM_STATUS_BAD_LENGTH;
  if (nAddress < FLASH_BASE || static_cast<uint64_t>(nAddress) + nLength > FLASH_END)
    return SIM_STATUS_OUTSIDE_WINDOW;
  Unpack7(m_block.data(), pData + BLOCK_FIELDS_BEFORE, nPacked);
  uint32_t nCrc = Read7BitField(pData + BLOCK_FIELDS_BEFORE + nPacked, 5);
  if (bCorrupt)
    nCrc ^= 1;
  return nCrc == Crc32NoFinal(m_block.data(), nLength) ? SIM_STATUS_OK : SIM_STATUS_BAD_CRC;
}

bool CKorvexSim::TakeFault(CSimBlockFault& fault, uint32_t nAddress) {
  if (fault.m_nTimes <= 0 || fault.m_nAddress != nAddress)
    return false;
  --fault.m_nTimes;
  return true;
}

void CKorvexSim::OnFinish() {
  const uint8_t byStatus =
      m_options.m_bVersionUpMode ? m_options.m_byFinishStatus : SIM_STATUS_NOT_UPDATE_MODE;
  if (byStatus == SIM_STATUS_OK)
    m_bFinished = true;
  SendReply(byStatus, m_options.m_anDelayMs[SIM_MSG_FINISH]);
}

void CKorvexSim::SendReply(uint8_t byStatus, uint32_t nDelayMs) {
  SendMessage({SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL, m_options.m_byModel, CMD_REPLY,
               byStatus, SYSEX_END},
              nDelayMs);
}

void CKorvexSim::SendMessage(const std::vector<uint8_t>& message, uint32_t nDelayMs) {
  m_sent.push_back(message);
  m_wire.assign(m_options.m_junk.begin(), m_options.m_junk.end());
  const size_t nEvery = m_options.m_nRealTimeEvery > 0 ? m_options.m_nRealTimeEvery : 0;
  for (size_t i = 0; i < message.size(); ++i) {
    m_wire.push_back(message[i]);
    if (nEvery != 0 && (i + 1) % nEvery == 0 && i + 1 < message.size())
      m_wire.push_back(REAL_TIME_CLOCK);
  }
  m_link.Send(m_wire.data(), m_wire.size(), nDelayMs);
}

std::vector<std::vector<uint8_t>> CKorvexSim::Received() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_received;
}

std::vector<std::vector<uint8_t>> CKorvexSim::Sent() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sent;
}

std::vector<uint8_t> CKorvexSim::Flash() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_flash;
}

bool CKorvexSim::IsFinished() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bFinished;
}

std::vector<uint8_t> CKorvexSim::RequestAnswers() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requestAnswers;
}
