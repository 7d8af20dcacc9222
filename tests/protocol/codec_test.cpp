// The CRC, the 7-bit packing and the data block's header.
#include "protocol/block_codec.h"
#include "protocol/data_block.h"
#include "protocol/sysex_catalogue.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Crc32NoFinal, CheckValues) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(Crc32NoFinal(digits, sizeof digits), 0x340BC6D9u);
  EXPECT_EQ(Crc32NoFinal(abc, sizeof abc), 0xCADBBE3Du);
  EXPECT_EQ(Crc32NoFinal(nullptr, 0), 0xFFFFFFFFu);
}

TEST(Pack7, Examples) {
  const struct {
    const char* pszIn;
    const char* pszOut;
  } cases[] = {
      {"80 81 82 83 84 85 86 87", "7F 00 01 02 03 04 05 06 40 07"},
      {"FF 00 80 7F 01 F7 F0", "53 7F 00 00 7F 01 77 70"},
      {"61 62 63", "00 61 62 63"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const Bytes in = HexBytes(c.pszIn);
    Bytes out(in.size() + 8, 0xEE);
    const int32_t nPacked = Pack7(out.data(), in.data(), int32_t(in.size()));
    out.resize(size_t(nPacked));
    EXPECT_EQ(ToHex(out), c.pszOut) << c.pszIn;
  }
}

TEST(Pack7, PackedLengthsAndSevenBitOutput) {
  const struct {
    int32_t n, nPacked;
  } cases[] = {{0, 0}, {1, 2}, {6, 7}, {7, 8}, {8, 10}, {5120, 5852}, {9216, 10533}, {16383, 18724}};
  for (const auto& c : cases) {
    Bytes in(size_t(c.n));
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = uint8_t(i * 37 + 0x80);
    // Exactly the packed length: ASan sees any write past it.
    auto pOut = std::make_unique<uint8_t[]>(size_t(c.nPacked) + 1);
    EXPECT_EQ(Pack7(pOut.get(), in.data(), c.n), c.nPacked) << c.n;
    EXPECT_EQ(PackedLength(c.n), c.nPacked) << c.n;
    for (int32_t i = 0; i < c.nPacked; ++i)
      ASSERT_LT(pOut[size_t(i)], 0x80) << "n " << c.n << " at " << i;
  }
}

TEST(Unpack7, RoundTripsPack7) {
  for (int32_t n : {0, 1, 6, 7, 8, 13, 14, 15, 9216, MAX_BLOCK_LENGTH}) {
    SCOPED_TRACE(n);
    Bytes data(static_cast<size_t>(n));
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = uint8_t(i * 37 + 0x85 + (i >> 8));
    Bytes packed(size_t(PackedLength(n)));
    Pack7(packed.data(), data.data(), n);
    Bytes unpacked(packed.size());
    ASSERT_EQ(Unpack7(unpacked.data(), packed.data(), int32_t(packed.size())), n);
    unpacked.resize(size_t(n));
    EXPECT_EQ(unpacked, data);
  }
  const Bytes packed = HexBytes("7F 00 01 02 03 04 05 06 40 07");
  Bytes unpacked(packed.size());
  ASSERT_EQ(Unpack7(unpacked.data(), packed.data(), 10), 8);
  unpacked.resize(8);
  EXPECT_EQ(ToHex(unpacked), "80 81 82 83 84 85 86 87");
}

// The header as the device writes it: address 0xEFFFF (groups 7F 7F 3B 00
// 00), length 16383 (7F 7F).
TEST(BlockHeader, ReadsAddressAndLengthAndNeedsTheirBytes) {
  const Bytes request = HexBytes("F0 52 00 53 03 7F 7F 3B 00 00 7F 7F F7");
  CBlockRange range;
  ASSERT_TRUE(ReadBlockHeader(request.data(), request.size(), range));
  EXPECT_EQ(range.m_nAddress, 0xEFFFFu);
  EXPECT_EQ(range.m_nLength, 16383u);
  Bytes written = HexBytes("F0 52 00 53 03");
  written.resize(request.size(), 0xEE);
  WriteBlockHeader(written.data(), 0xEFFFF, 16383);
  written.back() = SYSEX_END;
  EXPECT_EQ(ToHex(written), ToHex(request));
  CBlockRange untouched{1, 2};
  EXPECT_FALSE(ReadBlockHeader(request.data(), 11, untouched));
  EXPECT_EQ(untouched.m_nAddress, 1u);
  EXPECT_EQ(untouched.m_nLength, 2u);
}

} // namespace
