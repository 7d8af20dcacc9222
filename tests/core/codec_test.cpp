// The CRC, the 7-bit packing and the data-block message.
#include "hub_test.h"

#include "protocol/block_codec.h"
#include "protocol/data_block.h"
#include "protocol/firmware_image.h"

#include <cstring>
#include <memory>

namespace {

// These are the complements of the usual CRC-32 values, because the last inversion is left out:
// "123456789" normally gives 0xCBF43926, and here 0x340BC6D9. The arrays carry no terminating
// zero, so sizeof counts just the characters.
TEST(Crc32NoFinal, CheckValues) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(Crc32NoFinal(digits, sizeof digits), 0x340BC6D9u);
  EXPECT_EQ(Crc32NoFinal(abc, sizeof abc), 0xCADBBE3Du);
  // With no bytes to read the null pointer is not followed, and the starting value comes back
  // unchanged.
  EXPECT_EQ(Crc32NoFinal(nullptr, 0), 0xFFFFFFFFu);
}

// Up to seven bytes are preceded by one byte holding their top bits, the first byte's in 0x40. In
// the second example the top bits 1 0 1 0 0 1 1 make 0x53. In the first, the eighth byte opens a
// new group: 40 07.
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
    // Packing makes the data longer, by two bytes at most in these examples; the buffer is then
    // cut to the returned length before comparing.
    Bytes out(in.size() + 8, 0xEE);
    const int32_t nPacked = Pack7(out.data(), in.data(), int32_t(in.size()));
    out.resize(size_t(nPacked));
    EXPECT_EQ(ToHex(out), c.pszOut) << c.pszIn;
  }
}

TEST(Pack7, PackedLengthsAndSevenBitOutput) {
  // The packed length is n plus one byte per started group of seven: 9216 bytes make 1317 groups,
  // so 10533.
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
    // Buffers are sized with PackedLength and filled by Pack7, so the two have to agree.
    EXPECT_EQ(PackedLength(c.n), c.nPacked) << c.n;
    // A byte of 0x80 or more inside a SysEx would be taken as a MIDI status byte and end the
    // message.
    for (int32_t i = 0; i < c.nPacked; ++i)
      ASSERT_LT(pOut[size_t(i)], 0x80) << "n " << c.n << " at " << i;
  }
}

TEST(Unpack7, RoundTripsPack7) {
  // The small lengths sit on both sides of the group edges at 7 and 14, where a short last group
  // begins or disappears.
  for (int32_t n : {0, 1, 6, 7, 8, 13, 14, 15, 9216, MAX_BLOCK_LENGTH}) {
    SCOPED_TRACE(n);
    Bytes data(static_cast<size_t>(n));
    // The i >> 8 term keeps the pattern from repeating after 256 bytes, so data shifted by that
    // much would not compare equal.
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = uint8_t(i * 37 + 0x85 + (i >> 8));
    Bytes packed(size_t(PackedLength(n)));
    Pack7(packed.data(), data.data(), n);
    Bytes unpacked(packed.size());
    ASSERT_EQ(Unpack7(unpacked.data(), packed.data(), int32_t(packed.size())), n);
    unpacked.resize(size_t(n));
    EXPECT_EQ(unpacked, data);
  }
  // A fixed example besides the round trip, which would also pass if both directions shared the
  // same mistake.
  const Bytes packed = HexBytes("7F 00 01 02 03 04 05 06 40 07");
  Bytes unpacked(packed.size());
  ASSERT_EQ(Unpack7(unpacked.data(), packed.data(), 10), 8);
  unpacked.resize(8);
  EXPECT_EQ(ToHex(unpacked), "80 81 82 83 84 85 86 87");
}

// The header as the device writes it: address 0xEFFFF (groups 7F 7F 3B 00
// 00), length 16383 (7F 7F).
TEST(BlockHeader, ReadsAddressAndLengthAndNeedsTheirBytes) {
  // Groups of seven bits, lowest first: 0x7F + (0x7F << 7) + (0x3B << 14) = 0xEFFFF. The address
  // takes bytes 5 to 9 and the length bytes 10 and 11.
  const Bytes request = HexBytes("F0 52 00 53 03 7F 7F 3B 00 00 7F 7F F7");
  CBlockRange range;
  ASSERT_TRUE(ReadBlockHeader(request.data(), request.size(), range));
  EXPECT_EQ(range.m_nAddress, 0xEFFFFu);
  EXPECT_EQ(range.m_nLength, 16383u);
  Bytes written = HexBytes("F0 52 00 53 03");
  // The 0xEE filler would show up in the comparison if the writer skipped a byte.
  written.resize(request.size(), 0xEE);
  WriteBlockHeader(written.data(), 0xEFFFF, 16383);
  written.back() = SYSEX_END;
  EXPECT_EQ(ToHex(written), ToHex(request));
  CBlockRange untouched{1, 2};
  // Eleven bytes stop short of the length's second group at index 11; a refused header must leave
  // the caller's range as it was.
  EXPECT_FALSE(ReadBlockHeader(request.data(), 11, untouched));
  EXPECT_EQ(untouched.m_nAddress, 1u);
  EXPECT_EQ(untouched.m_nLength, 2u);
}

// Data blocks read an exact-size heap copy of the image, so that ASan reports
// any byte read outside it.
class SendBlockTest : public HubTest {
protected:
  SendBlockTest() : m_pImage(std::make_unique<uint8_t[]>(IMAGE_SIZE)) {
    std::memcpy(m_pImage.get(), LocateFirmwareImage(), IMAGE_SIZE);
    dlg.SetFirmware(std::make_shared<CFirmwareImage>("test", m_pImage.get()));
  }

  // Checks the message's frame and returns the unpacked bytes it carries.
  Bytes CheckBlock(const Bytes& msg, uint32_t nAddress, uint32_t nLength) {
    // The 18 bytes around the packed data are 5 of command header, 5 of address, 2 of length, 5 of
    // CRC and the closing F7.
    EXPECT_EQ(msg.size(), size_t(PackedLength(int32_t(nLength))) + 18);
    // The expectation above does not stop the function, so a short message has to leave here
    // before the fixed offsets below are read.
    if (msg.size() < 18)
      return {};
    Bytes header(msg.begin(), msg.begin() + 12);
    Bytes expected = HexBytes("F0 52 00 53 02");
    expected.resize(12);
    Write7BitField(expected.data() + 5, nAddress, 5);
    Write7BitField(expected.data() + 10, nLength, 2);
    EXPECT_EQ(ToHex(header), ToHex(expected));
    for (size_t i = 1; i + 1 < msg.size(); ++i)
      EXPECT_LT(msg[i], 0x80) << "byte " << i;
    EXPECT_EQ(msg.back(), SYSEX_END);
    Bytes data(nLength + 8);
    const int32_t nPacked = int32_t(msg.size()) - 18;
    data.resize(size_t(Unpack7(data.data(), msg.data() + 12, nPacked)));
    EXPECT_EQ(data.size(), nLength);
    // The CRC covers the data before packing, so it is computed over the unpacked bytes and not
    // over what travels.
    EXPECT_EQ(Read7BitField(msg.data() + 12 + nPacked, 5),
              Crc32NoFinal(data.data(), uint32_t(data.size())));
    // Four groups carry 28 of the CRC's 32 bits, which leaves four for the fifth. Reading the
    // field back drops higher bits, so the comparison above would miss them.
    EXPECT_LE(msg[size_t(16 + nPacked)], 0x0F);
    return data;
  }

  Bytes Image(uint32_t nOffset, uint32_t nLength) const {
    return Bytes(m_pImage.get() + nOffset, m_pImage.get() + nOffset + nLength);
  }

  std::unique_ptr<uint8_t[]> m_pImage;
};

// The bytes are "abc", whose CRC 0xCADBBE3D travels as 3D 7C 6E 56 0C. None has its top bit set,
// so the packed data starts with 00.
TEST_F(SendBlockTest, WorkedExample) {
  m_pImage[0] = 0x61;
  m_pImage[1] = 0x62;
  m_pImage[2] = 0x63;
  dlg.SendBlock(0xA0000, 3);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(ToHex(Sent()[0]), "F0 52 00 53 02 00 00 28 00 00 03 00 00 61 62 63 3D 7C 6E 56 0C F7");
}

// The image's 327680 bytes are 35 blocks of 9216 and a last one of 5120, which starts at 0xEEC00.
// Their sizes are 9216 + 1317 + 18 = 10551 and 5120 + 732 + 18 = 5870.
TEST_F(SendBlockTest, FirstAndLastImageBlocks) {
  dlg.SendBlock(0xA0000, 9216);
  dlg.SendBlock(0xEEC00, 5120);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].size(), 10551u);
  EXPECT_EQ(ToHex(Bytes(sent[0].begin(), sent[0].begin() + 12)), "F0 52 00 53 02 00 00 28 00 00 00 48");
  EXPECT_EQ(CheckBlock(sent[0], 0xA0000, 9216), Image(0, 9216));
  EXPECT_EQ(sent[1].size(), 5870u);
  EXPECT_EQ(ToHex(Bytes(sent[1].begin(), sent[1].begin() + 12)), "F0 52 00 53 02 00 58 3B 00 00 00 28");
  EXPECT_EQ(CheckBlock(sent[1], 0xEEC00, 5120), Image(IMAGE_SIZE - 5120, 5120));
}

TEST_F(SendBlockTest, WindowEdges) {
  const struct {
    uint32_t nAddress, nLength;
  } cases[] = {
      {0xA0000, 0},      // 18 bytes, CRC of nothing
      {0xF0000, 0},      // ends exactly at the window's end
      {0xA0000, 1},      // the image's first byte
      {0xEFFFF, 1},      // its last byte
      {0xEC001, 16383},  // the longest block, ending at the last byte
      {0xA0000, 16383},
  };
  for (const auto& c : cases) {
    rig.m_device.Clear();
    dlg.SendBlock(int32_t(c.nAddress), int32_t(c.nLength));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << std::hex << c.nAddress << " " << std::dec << c.nLength;
    // The message carries a flash address while the image is indexed from zero, hence the
    // subtraction of the base.
    EXPECT_EQ(CheckBlock(sent[0], c.nAddress, c.nLength), Image(c.nAddress - FLASH_BASE, c.nLength));
  }
  rig.m_device.Clear();
  dlg.SendBlock(0xA0000, 0);
  // An empty block still carries a CRC, the untouched starting value 0xFFFFFFFF.
  EXPECT_EQ(ToHex(Sent().at(0)), "F0 52 00 53 02 00 00 28 00 00 00 00 7F 7F 7F 7F 0F F7");
}

// An empty block is refused too when its start lies before the window, although one starting
// exactly at the window's end is sent.
TEST_F(SendBlockTest, RangeOutsideTheWindowSendsNothing) {
  const struct {
    int32_t nAddress, nLength;
  } cases[] = {
      {0xEFFFF, 2},           // one byte past the end
      {0xF0000, 1},           // starts at the end
      {0x9FFFF, 1},           // one byte before the start
      {0x9FFFF, 2},           // straddles the start
      {0x9FFFF, 0},
      {0xA0000, -1},          // negative length
      {0xA0000, 16384},       // longer than the length field carries
      {INT32_MAX, 16383},     // would overflow in 32 bits
      {INT32_MIN, 16383},
      {-1, 1},                // 0xFFFFFFFF from a block request
  };
  for (const auto& c : cases) {
    // The device is not cleared between cases, since nothing may be sent in the whole loop; after
    // one failure the later cases fail as well.
    dlg.SendBlock(c.nAddress, c.nLength);
    EXPECT_TRUE(Sent().empty()) << std::hex << c.nAddress << " " << std::dec << c.nLength;
  }
}

} // namespace
