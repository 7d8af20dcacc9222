// The model check and the 7-bit fields of the messages.
#include "protocol/sysex_catalogue.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

namespace {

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
