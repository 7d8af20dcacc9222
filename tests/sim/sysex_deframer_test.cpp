/*
 * Feeds byte streams to the deframer and compares the messages its callback hands out with the
 * expected ones. The table cases run at each possible split, so the state kept between two Feed
 * calls is tested as well as the parsing. The other tests cover the length limit, one byte per
 * call, and a large block in a single call.
 */
#include "sim/sysex_deframer.h"

#include "sim_messages.h"

#include <gtest/gtest.h>

namespace {

// The callback holds this object's address, so a copy would still report into the original.
// m_messages is declared first and is therefore built before the deframer and destroyed after it.
class CCollect {
public:
  explicit CCollect(size_t nMaxLength = 65536)
      : m_deframer([this](const uint8_t* p, size_t n) { m_messages.emplace_back(p, p + n); },
                   nMaxLength) {}
  std::vector<Bytes> m_messages;
  CSysExDeframer m_deframer;
};

struct Case {
  const char* szName;
  Bytes stream;
  std::vector<Bytes> messages;
};

const Case CASES[] = {
    {"one message", {0xF0, 0x01, 0x02, 0xF7}, {{0xF0, 0x01, 0x02, 0xF7}}},
    {"junk and short messages between",
     {0x01, 0x02, 0xF0, 0x7E, 0xF7, 0x90, 0x40, 0x7F, 0x41, 0x00, 0xF0, 0x11, 0xF7, 0x05},
     {{0xF0, 0x7E, 0xF7}, {0xF0, 0x11, 0xF7}}},
    {"real-time bytes inside", {0xF0, 0x01, 0xF8, 0x02, 0xFE, 0xF7}, {{0xF0, 0x01, 0x02, 0xF7}}},
    {"cut by a status byte", {0xF0, 0x01, 0x02, 0x90, 0xF0, 0x03, 0xF7}, {{0xF0, 0x03, 0xF7}}},
    {"stray end of exclusive", {0xF7, 0xF0, 0x05, 0xF7}, {{0xF0, 0x05, 0xF7}}},
    {"unfinished", {0xF0, 0x01, 0x02}, {}},
};

TEST(SysExDeframer, SplitsStreamsIntoWholeMessages) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.szName);
    // Every split of the stream into two reads gives the same messages.
    for (size_t nSplit = 0; nSplit <= c.stream.size(); ++nSplit) {
      CCollect collect;
      collect.m_deframer.Feed(c.stream.data(), nSplit);
      // At both ends of the loop one of the two reads is empty, so a Feed of 0 bytes must change
      // nothing.
      collect.m_deframer.Feed(c.stream.data() + nSplit, c.stream.size() - nSplit);
      EXPECT_EQ(collect.m_messages, c.messages) << "split at " << nSplit;
    }
  }
}

TEST(SysExDeframer, DropsAMessageLongerThanTheLimit) {
  // The limit counts the F0 and F7 bytes too: F0, seven data bytes and F7 make 9.
  CCollect collect(8);
  const Bytes stream = {0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7,  // 9 bytes: dropped
                        0xF0, 1, 2, 3, 4, 5, 6, 0xF7};    // 8 bytes: kept
  for (uint8_t by : stream)
    collect.m_deframer.Feed(&by, 1);
  EXPECT_EQ(collect.m_messages, (std::vector<Bytes>{{0xF0, 1, 2, 3, 4, 5, 6, 0xF7}}));
}

TEST(SysExDeframer, CarriesAFullSizeDataBlock) {
  const Bytes block = DataBlock(0xA0000, Pattern(16383, 1));
  CCollect collect;
  collect.m_deframer.Feed(block.data(), block.size());
  EXPECT_EQ(collect.m_messages, std::vector<Bytes>{block});
}

} // namespace
