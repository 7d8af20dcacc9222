// The layout of the data-block message, written once for the program, the
// simulated device and the tests. A block request shares its header: the
// command bytes [0]..[4], the flash address in five 7-bit groups at [5] and
// the length in two at [10]. A data block goes on with the packed bytes at
// [12], their CRC in five groups and F7; a block request ends with F7 at [12].
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t BLOCK_ADDRESS_BYTE = 5;
constexpr int BLOCK_ADDRESS_GROUPS = 5;
constexpr size_t BLOCK_LENGTH_BYTE = 10;
constexpr int BLOCK_LENGTH_GROUPS = 2;
// The header's size: where a data block's packed bytes start.
constexpr size_t BLOCK_HEADER_BYTES = 12;
constexpr int BLOCK_CRC_GROUPS = 5;
// A data block's bytes around the packed ones: header, CRC and F7.
constexpr size_t BLOCK_MESSAGE_OVERHEAD = BLOCK_HEADER_BYTES + BLOCK_CRC_GROUPS + 1;
// A block request: the header and F7.
constexpr size_t BLOCK_REQUEST_LENGTH = BLOCK_HEADER_BYTES + 1;

// The range of flash that a data block carries or a block request asks for.
struct CBlockRange {
  uint32_t m_nAddress = 0;
  uint32_t m_nLength = 0;
};

// Reads the address and length of a data block or block request of nCount
// bytes; false, and nothing read, when it is too short to hold them.
bool ReadBlockHeader(const uint8_t* pMsg, size_t nCount, CBlockRange& range);
// Writes the address and length into a message whose command bytes are in
// place; the length is taken modulo 2^14.
void WriteBlockHeader(uint8_t* pMsg, uint32_t nAddress, uint32_t nLength);

// Assembles in pOut the data-block message for nLength image bytes at flash
// address nAddress, for a device of model byModel; its length, or 0 when the
// range leaves the flash window or is longer than MAX_BLOCK_LENGTH (nothing
// is read then). pOut holds SEND_BUFFER_SIZE bytes.
size_t AssembleDataBlock(uint8_t* pOut, uint8_t byModel, const uint8_t* pImage, int32_t nAddress,
                         int32_t nLength);

// The block request for nLength bytes (modulo 2^14) at nAddress, for a
// device of model byModel.
using BlockRequestBytes = std::array<uint8_t, BLOCK_REQUEST_LENGTH>;
BlockRequestBytes MakeBlockRequest(uint8_t byModel, uint32_t nAddress, uint32_t nLength);
