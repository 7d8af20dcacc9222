/*
 * Plays the device's side of an update: a message given to Receive is recorded, recognised and
 * passed to the handler for erase, data block or finish, which changes the flash copy and answers
 * through SendMessage and the link. The options choose the identity, delays, silences and faults.
 * Receive holds the lock through the handlers and the link's Send, so Send must not call back into
 * the simulator on the same thread. Delays are only passed to the link; the state changes at once.
 * No erase is demanded before blocks, nor blocks before a finish.
 */
#include "sim/korvex_sim.h"

#include "protocol/block_codec.h"
#include "protocol/data_block.h"
#include "protocol/firmware_image.h"
#include "protocol/messages.h"
#include "protocol/sysex_catalogue.h"

#include <algorithm>

namespace {
// MIDI allows a real-time byte between the bytes of a SysEx message; SendMessage mixes this one in
// to exercise the receiver.
constexpr uint8_t REAL_TIME_CLOCK = 0xF8;
} // namespace

// The flash starts as zeros, so one never erased differs from an erased one, which is 0xFF.
CKorvexSim::CKorvexSim(CKorvexLink& link, const CKorvexSimOptions& options)
    : m_link(link), m_options(options), m_flash(IMAGE_SIZE, 0x00), m_block(MAX_BLOCK_LENGTH) {}

// This also renews the fault counts, which TakeFault uses up inside m_options; flash, block count
// and pending requests stay.
void CKorvexSim::SetOptions(const CKorvexSimOptions& options) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_options = options;
}

void CKorvexSim::Receive(const uint8_t* pData, size_t nCount) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Recorded before any check, so Received also shows messages that are ignored or left
  // unanswered.
  m_received.emplace_back(pData, pData + nCount);
  // Messages count from 0: with 2 the first two are handled and the third makes the size 3, which
  // is silent. A negative value turns this off.
  if (m_options.m_nSilentFrom >= 0 &&
      m_received.size() > static_cast<size_t>(m_options.m_nSilentFrom))
    return;
  if (nCount < FORM_BYTES || pData[0] != SYSEX_START)
    return;

  // Tested before the manufacturer check, as a universal message has another id in that place. It
  // is answered in or out of Version-up mode.
  if (pData[1] == UNIVERSAL_NON_REAL_TIME && pData[3] == GENERAL_INFORMATION &&
      pData[IDENTITY_SUB_ID_BYTE] == IDENTITY_REQUEST) {
    if (m_options.m_abSilent[SIM_MSG_IDENTITY])
      return;
    const CKorvexSimOptions& o = m_options;
    SendMessage(MakeIdentityReply(o.m_byModel, o.m_byFamilyHigh, o.m_byMemberLow, o.m_byMemberHigh,
                                  o.m_szRevision),
                o.m_anDelayMs[SIM_MSG_IDENTITY]);
    return;
  }
  // Command messages for another model are not ours; the program's own
  // replies (and identity replies) need no answer.
  if (pData[1] != MANUFACTURER_ID || pData[MODEL_CODE_BYTE] != m_options.m_byModel)
    return;
  // A silenced erase or finish is not carried out either. OnDataBlock tests its silence itself,
  // because an answer to a block request must still be taken.
  switch (pData[COMMAND_BYTE]) {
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
  // Clearing the finished flag lets ServeKorvexLine report the next finish as a new one.
  m_flash.assign(IMAGE_SIZE, 0xFF);
  m_bFinished = false;
  SendReply(SIM_STATUS_OK, nDelayMs);
}

void CKorvexSim::OnDataBlock(const uint8_t* pData, size_t nCount) {
  CBlockRange range;
  const bool bHeader = ReadBlockHeader(pData, nCount, range);
  // The program's answer to our block request is checked and kept aside:
  // it is neither written nor answered.
  if (!m_pendingRequests.empty() && bHeader &&
      range.m_nAddress == m_pendingRequests.front().m_nAddress &&
      range.m_nLength == m_pendingRequests.front().m_nLength) {
    // Only the oldest request is compared, so answers are expected in the order asked; a block
    // with another range is handled as usual.
    m_pendingRequests.pop_front();
    m_requestAnswers.push_back(DecodeBlock(pData, nCount, range, false));
    return;
  }
  if (m_options.m_abSilent[SIM_MSG_BLOCK])
    return;

  uint8_t byStatus = SIM_STATUS_NOT_UPDATE_MODE;
  if (m_options.m_bVersionUpMode) {
    // A corrupt count is used up before decoding, a refusal only by a block that decoded well.
    // With a refusal count of 2, two sends are refused and the third is written.
    const bool bCorrupt = bHeader && TakeFault(m_options.m_corrupt, range.m_nAddress);
    byStatus = bHeader ? DecodeBlock(pData, nCount, range, bCorrupt) : SIM_STATUS_BAD_LENGTH;
    if (byStatus == SIM_STATUS_OK && TakeFault(m_options.m_refuse, range.m_nAddress))
      byStatus = m_options.m_byRefuseStatus;
    if (byStatus == SIM_STATUS_OK)
      std::copy(m_block.begin(), m_block.begin() + range.m_nLength,
                m_flash.begin() + (range.m_nAddress - FLASH_BASE));
  }

  const uint32_t nDelayMs = m_options.m_anDelayMs[SIM_MSG_BLOCK];
  // Resent and refused blocks count too; answers to block requests and silenced blocks do not.
  const int nIndex = m_nBlocksSeen++;
  if (nIndex == m_options.m_nIdentityRequestAfterBlock)
    SendMessage({SYSEX_START, UNIVERSAL_NON_REAL_TIME, DEVICE_CHANNEL, GENERAL_INFORMATION,
                 IDENTITY_REQUEST, SYSEX_END},
                nDelayMs);
  if (nIndex == m_options.m_nBlockRequestAfterBlock) {
    const BlockRequestBytes request = MakeBlockRequest(
        m_options.m_byModel, m_options.m_nRequestAddress, m_options.m_nRequestLength);
    // The length is kept to 14 bits, to match the answer's header: 0x2400 stays, 0x4000 becomes 0.
    m_pendingRequests.push_back({m_options.m_nRequestAddress, m_options.m_nRequestLength & 0x3FFF});
    SendMessage(request, nDelayMs);
  }
  // The block's own reply goes last, so the updater meets the extra requests while it still waits
  // for this status.
  SendReply(byStatus, nDelayMs);
}

// Checks length, then window, then CRC, and returns the first failure. m_block is overwritten even
// when the CRC is wrong, so callers may use it only after SIM_STATUS_OK.
uint8_t CKorvexSim::DecodeBlock(const uint8_t* pData, size_t nCount, const CBlockRange& range,
                                bool bCorrupt) {
  const int32_t nPacked = PackedLength(static_cast<int32_t>(range.m_nLength));
  if (nCount != nPacked + BLOCK_MESSAGE_OVERHEAD)
    return SIM_STATUS_BAD_LENGTH;
  // Added in 64 bits, since 0xFFFFF000 + 0x2400 would wrap to 0x1400 in 32. A block that ends
  // exactly at FLASH_END passes.
  if (range.m_nAddress < FLASH_BASE ||
      static_cast<uint64_t>(range.m_nAddress) + range.m_nLength > FLASH_END)
    return SIM_STATUS_OUTSIDE_WINDOW;
  const uint8_t* pPacked = pData + BLOCK_HEADER_BYTES;
  Unpack7(m_block.data(), pPacked, nPacked);
  uint32_t nCrc = Read7BitField(pPacked + nPacked, BLOCK_CRC_GROUPS);
  // Flipping one bit of the received CRC makes an intact block fail, as if the line had damaged
  // it.
  if (bCorrupt)
    nCrc ^= 1;
  return nCrc == Crc32NoFinal(m_block.data(), range.m_nLength) ? SIM_STATUS_OK
                                                                : SIM_STATUS_BAD_CRC;
}

bool CKorvexSim::TakeFault(CSimBlockFault& fault, uint32_t nAddress) {
  if (fault.m_nTimes <= 0 || fault.m_nAddress != nAddress)
    return false;
  // Each hit uses up one count, so a resent block gets through once the count is 0.
  --fault.m_nTimes;
  return true;
}

void CKorvexSim::OnFinish() {
  const uint8_t byStatus =
      m_options.m_bVersionUpMode ? m_options.m_byFinishStatus : SIM_STATUS_NOT_UPDATE_MODE;
  // A refused finish leaves the flag as it was; an accepted erase clears it.
  if (byStatus == SIM_STATUS_OK)
    m_bFinished = true;
  SendReply(byStatus, m_options.m_anDelayMs[SIM_MSG_FINISH]);
}

void CKorvexSim::SendReply(uint8_t byStatus, uint32_t nDelayMs) {
  SendMessage(MakeReply(m_options.m_byModel, byStatus), nDelayMs);
}

// For the fixed-size messages; a braced list goes to the vector overload, since N cannot be
// deduced from it.
template <size_t N>
void CKorvexSim::SendMessage(const std::array<uint8_t, N>& message, uint32_t nDelayMs) {
  SendMessage(std::vector<uint8_t>(message.begin(), message.end()), nDelayMs);
}

void CKorvexSim::SendMessage(const std::vector<uint8_t>& message, uint32_t nDelayMs) {
  // Kept without junk and clock bytes, so Sent shows the plain messages.
  m_sent.push_back(message);
  m_wire.assign(m_options.m_junk.begin(), m_options.m_junk.end());
  const size_t nEvery = m_options.m_nRealTimeEvery > 0 ? m_options.m_nRealTimeEvery : 0;
  for (size_t i = 0; i < message.size(); ++i) {
    m_wire.push_back(message[i]);
    // With 2 and a six-byte message, clocks follow bytes 2 and 4 but not the last.
    if (nEvery != 0 && (i + 1) % nEvery == 0 && i + 1 < message.size())
      m_wire.push_back(REAL_TIME_CLOCK);
  }
  // m_wire is reused for the next message, so a link that delivers later has to copy the bytes, as
  // CPtyLink does.
  m_link.Send(m_wire.data(), m_wire.size(), nDelayMs);
}

// This and the getters below return copies made under the lock, so a caller can read them while
// another thread is in Receive.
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

// One status for each answered block request, in order.
std::vector<uint8_t> CKorvexSim::RequestAnswers() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requestAnswers;
}
