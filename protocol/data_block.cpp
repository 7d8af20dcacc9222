// The data-block message: a range of the image, packed into 7-bit form with
// its address, length and CRC.
#include "protocol/data_block.h"

#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "protocol/messages.h"
#include "protocol/sysex_catalogue.h"

#include <cstring>

namespace {
constexpr uint8_t DATA_BLOCK_HEADER[] = {SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL, 0x00,
                                         CMD_DATA_BLOCK};
static_assert(sizeof DATA_BLOCK_HEADER == BLOCK_ADDRESS_BYTE);
static_assert(BLOCK_MESSAGE_OVERHEAD + PackedLength(MAX_BLOCK_LENGTH) <= SEND_BUFFER_SIZE);
} // namespace

bool ReadBlockHeader(const uint8_t* pMsg, size_t nCount, CBlockRange& range) {
  if (nCount < BLOCK_HEADER_BYTES)
    return false;
  range.m_nAddress = Read7BitField(pMsg + BLOCK_ADDRESS_BYTE, BLOCK_ADDRESS_GROUPS);
  range.m_nLength = Read7BitField(pMsg + BLOCK_LENGTH_BYTE, BLOCK_LENGTH_GROUPS);
  return true;
}

void WriteBlockHeader(uint8_t* pMsg, uint32_t nAddress, uint32_t nLength) {
  Write7BitField(pMsg + BLOCK_ADDRESS_BYTE, nAddress, BLOCK_ADDRESS_GROUPS);
  Write7BitField(pMsg + BLOCK_LENGTH_BYTE, nLength, BLOCK_LENGTH_GROUPS);
}

BlockRequestBytes MakeBlockRequest(uint8_t byModel, uint32_t nAddress, uint32_t nLength) {
  BlockRequestBytes request = {SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL, byModel,
                               CMD_BLOCK_REQUEST};
  WriteBlockHeader(request.data(), nAddress, nLength);
  request.back() = SYSEX_END;
  return request;
}

size_t AssembleDataBlock(uint8_t* pOut, uint8_t byModel, const uint8_t* pImage, int32_t nAddress,
                         int32_t nLength) {
  // Only a device's block request can name a range outside the window. It
  // gets no answer: a partial block would carry an address and length that
  // the device did not ask for. 64-bit arithmetic: no overflow decides what
  // is read.
  const int64_t nStart = nAddress;
  if (!pImage || nStart < FLASH_BASE || nStart + nLength > FLASH_END || nLength < 0 ||
      nLength > MAX_BLOCK_LENGTH)
    return 0;
  const uint8_t* pSource = pImage + (nStart - FLASH_BASE);
  std::memcpy(pOut, DATA_BLOCK_HEADER, sizeof DATA_BLOCK_HEADER);
  pOut[MODEL_CODE_BYTE] = byModel;
  WriteBlockHeader(pOut, static_cast<uint32_t>(nAddress), static_cast<uint32_t>(nLength));
  uint8_t* pPacked = pOut + BLOCK_HEADER_BYTES;
  const int32_t nPacked = Pack7(pPacked, pSource, nLength);
  const uint32_t nCrc = Crc32NoFinal(pSource, static_cast<uint32_t>(nLength));
  Write7BitField(pPacked + nPacked, nCrc, BLOCK_CRC_GROUPS);
  pPacked[nPacked + BLOCK_CRC_GROUPS] = SYSEX_END;
  return BLOCK_MESSAGE_OVERHEAD + static_cast<size_t>(nPacked);
}
