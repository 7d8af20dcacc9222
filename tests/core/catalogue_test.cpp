// The outbound messages, byte for byte, and the model code they carry.
#include "hub_test.h"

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

TEST(Catalogue, AcceptedModels) {
  EXPECT_TRUE(IsAcceptedModel(0x53));
  EXPECT_FALSE(IsAcceptedModel(0x00));
  EXPECT_FALSE(IsAcceptedModel(0x54));
  EXPECT_FALSE(IsAcceptedModel(0xD3)); // 0x53 with the top bit set
}

TEST(Catalogue, SevenBitFields) {
  const struct {
    uint32_t nValue;
    int nGroups;
    const char* pszBytes;
  } cases[] = {
      {0xA0000, 5, "00 00 28 00 00"},
      {0xEEC00, 5, "00 58 3B 00 00"},
      {0xCADBBE3D, 5, "3D 7C 6E 56 0C"},
      {0xFFFFFFFF, 5, "7F 7F 7F 7F 0F"},
      {9216, 2, "00 48"},
      {16383, 2, "7F 7F"},
  };
  for (const auto& c : cases) {
    uint8_t field[5] = {};
    Write7BitField(field, c.nValue, c.nGroups);
    EXPECT_EQ(ToHex(Bytes(field, field + c.nGroups)), c.pszBytes);
    EXPECT_EQ(Read7BitField(field, c.nGroups), c.nValue) << c.pszBytes;
  }
  // A fifth group above 0x0F is read modulo 2^32.
  const Bytes wide = HexBytes("7F 7F 7F 7F 7F");
  EXPECT_EQ(Read7BitField(wide.data(), 5), 0xFFFFFFFFu);
  const Bytes top = HexBytes("00 00 00 00 10");
  EXPECT_EQ(Read7BitField(top.data(), 5), 0u);
}

} // namespace
