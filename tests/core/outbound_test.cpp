// The hub's outbound messages byte for byte: the model code they carry, and
// the data blocks, read from an image of exactly its size.
#include "hub_test.h"

#include "protocol/block_codec.h"
#include "protocol/data_block.h"
#include "protocol/firmware_image.h"

#include <cstring>
#include <memory>

namespace {

// Every outbound message the catalogue sends, in one order.
std::vector<std::string> SendEach(CHubRig& rig) {
  CVantorUpdatorDlg& dlg = *rig.m_pDlg;
  rig.m_device.Clear();
  EXPECT_EQ(dlg.SendIdentityRequest(), 0);
  dlg.SendIdentityReply();
  dlg.SendReply(0);
  dlg.SendReply(1);
  dlg.SendErase();
  dlg.SendFinish();
  std::vector<std::string> sent;
  for (const Bytes& msg : rig.m_device.Messages())
    sent.push_back(ToHex(msg));
  return sent;
}

TEST_F(HubTest, OutboundMessagesFollowTheModelCode) {
  EXPECT_EQ(SendEach(rig), (std::vector<std::string>{
                               "F0 7E 00 06 01 F7",
                               "F0 7E 00 06 02 52 00 00 00 00 31 30 30 30 F7",
                               "F0 52 00 53 00 00 F7",
                               "F0 52 00 53 00 01 F7",
                               "F0 52 00 53 01 F7",
                               "F0 52 00 53 04 F7",
                           }));
  // A device of another model answered: the command messages carry its
  // code, the identity reply still the last accepted one.
  dlg.SetModelCode(0x54);
  EXPECT_EQ(SendEach(rig), (std::vector<std::string>{
                               "F0 7E 00 06 01 F7",
                               "F0 7E 00 06 02 52 00 00 00 00 31 30 30 30 F7",
                               "F0 52 00 54 00 00 F7",
                               "F0 52 00 54 00 01 F7",
                               "F0 52 00 54 01 F7",
                               "F0 52 00 54 04 F7",
                           }));
  dlg.SetModelCode(0x53);
  dlg.SetIdentityModel(0x53);
  EXPECT_EQ(SendEach(rig)[1], "F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 F7");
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
    EXPECT_EQ(msg.size(), size_t(PackedLength(int32_t(nLength))) + 18);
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
    EXPECT_EQ(Read7BitField(msg.data() + 12 + nPacked, 5),
              Crc32NoFinal(data.data(), uint32_t(data.size())));
    EXPECT_LE(msg[size_t(16 + nPacked)], 0x0F);
    return data;
  }

  Bytes Image(uint32_t nOffset, uint32_t nLength) const {
    return Bytes(m_pImage.get() + nOffset, m_pImage.get() + nOffset + nLength);
  }

  std::unique_ptr<uint8_t[]> m_pImage;
};

TEST_F(SendBlockTest, WorkedExample) {
  m_pImage[0] = 0x61;
  m_pImage[1] = 0x62;
  m_pImage[2] = 0x63;
  dlg.SendBlock(0xA0000, 3);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(ToHex(Sent()[0]), "F0 52 00 53 02 00 00 28 00 00 03 00 00 61 62 63 3D 7C 6E 56 0C F7");
}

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
    EXPECT_EQ(CheckBlock(sent[0], c.nAddress, c.nLength), Image(c.nAddress - FLASH_BASE, c.nLength));
  }
  rig.m_device.Clear();
  dlg.SendBlock(0xA0000, 0);
  EXPECT_EQ(ToHex(Sent().at(0)), "F0 52 00 53 02 00 00 28 00 00 00 00 7F 7F 7F 7F 0F F7");
}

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
    dlg.SendBlock(c.nAddress, c.nLength);
    EXPECT_TRUE(Sent().empty()) << std::hex << c.nAddress << " " << std::dec << c.nLength;
  }
}

} // namespace
