// The data-block message: a range of the image, packed into 7-bit form with
// its address, length and CRC.
#include "app/vantor_updator_dlg.h"

#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"

namespace {
constexpr uint8_t DATA_BLOCK_HEADER[] = {SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL, 0x00,
                                         CMD_DATA_BLOCK};
constexpr int ADDRESS_BYTE = 5;
constexpr int LENGTH_BYTE = 10;
constexpr int PACKED_BYTE = 12;
static_assert(PACKED_BYTE + PackedLength(MAX_BLOCK_LENGTH) + 6 <= int(SEND_BUFFER_SIZE));
} // namespace

void CVantorUpdatorDlg::SendBlock(int32_t nAddress, int32_t nLength) {
  // Only a device's block request can name a range outside the window. It
  // gets no answer: a partial block would carry an address and length that
  // the device did not ask for. 64-bit arithmetic: no overflow decides what
  // is read.
  const int64_t nStart = nAddress;
  if (!m_pImage || nStart < FLASH_BASE || nStart + nLength > FLASH_END || nLength < 0 ||
      nLength > MAX_BLOCK_LENGTH)
    return;
  const uint8_t* pSource = m_pImage + (nStart - FLASH_BASE);

  std::lock_guard<std::mutex> lock(g_sendLock);
  AssembleCommand(DATA_BLOCK_HEADER, sizeof DATA_BLOCK_HEADER);
  Write7BitField(g_sendBuffer + ADDRESS_BYTE, static_cast<uint32_t>(nAddress), 5);
  Write7BitField(g_sendBuffer + LENGTH_BYTE, static_cast<uint32_t>(nLength), 2);
  const int32_t nPacked = Pack7(g_sendBuffer + PACKED_BYTE, pSource, nLength);
  const uint32_t nCrc = Crc32NoFinal(pSource, static_cast<uint32_t>(nLength));
  Write7BitField(g_sendBuffer + PACKED_BYTE + nPacked, nCrc, 5);
  g_sendBuffer[PACKED_BYTE + nPacked + 5] = SYSEX_END;
  SendSysEx(g_sendBuffer, PACKED_BYTE + nPacked + 6);
}
