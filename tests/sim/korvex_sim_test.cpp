/*
 * Drives a simulated device message by message and checks what it answers, what it records and
 * what its flash holds. The fixture passes a message to Receive, and the device's output lands in
 * a recording link, which Answer slices to get the reply to that one message. Flash starts as 0x00
 * and an erase turns it to 0xFF, so the tests can tell untouched, erased and written bytes apart.
 * The later tests set options that silence, refuse, corrupt, delay or decorate the traffic, and
 * the last one sends from two threads.
 */
#include "sim/korvex_sim.h"

#include "protocol/firmware_image.h"
#include "sim_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

class KorvexSimTest : public ::testing::Test {
protected:
  void Send(const Bytes& msg) { m_sim.Receive(msg.data(), msg.size()); }
  // What the device sent in answer to msg alone.
  std::vector<Bytes> Answer(const Bytes& msg) {
    // The link keeps everything since the test began, so the count taken before the send marks
    // where this answer starts. This works because the device calls the link before Receive
    // returns, even when a delay is set: the delay is only passed along as a number.
    const size_t nBefore = m_link.m_messages.size();
    Send(msg);
    const std::vector<Bytes> wire = m_link.Wire();
    return std::vector<Bytes>(wire.begin() + nBefore, wire.end());
  }
  static bool AllBytes(const Bytes& flash, uint8_t by) {
    return std::all_of(flash.begin(), flash.end(), [by](uint8_t b) { return b == by; });
  }

  // Declared before the simulator, which is built on a reference to it, so that it is constructed
  // first and destroyed last.
  CRecordingLink m_link;
  CKorvexSim m_sim{m_link};
};

TEST_F(KorvexSimTest, IdentityRequestIsAnsweredWithTheIdentityReply) {
  // The model code 0x53 follows 0x52, then come three zero bytes for family and member, and the
  // revision "1000" as the ASCII bytes 31 30 30 30.
  const Bytes defaultReply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x53, 0x00,
                              0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7};
  EXPECT_EQ(Answer(IDENTITY_REQUEST_MSG), std::vector<Bytes>{defaultReply});
  // Any device channel.
  EXPECT_EQ(Answer({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), std::vector<Bytes>{defaultReply});

  CKorvexSimOptions options;
  options.m_byModel = 0x54;
  options.m_byFamilyHigh = 0x01;
  options.m_byMemberLow = 0x02;
  options.m_byMemberHigh = 0x03;
  // Five characters are copied, so the terminating null goes along with the four digits.
  std::copy_n("0112", 5, options.m_szRevision);
  m_sim.SetOptions(options);
  EXPECT_EQ(Answer(IDENTITY_REQUEST_MSG),
            (std::vector<Bytes>{{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x54, 0x01, 0x02, 0x03,
                                 0x30, 0x31, 0x31, 0x32, 0xF7}}));
}

TEST_F(KorvexSimTest, EraseInVersionUpModeErasesTheWindow) {
  // AllBytes is true for an empty vector, so the size has to be established before the checks
  // below mean anything.
  ASSERT_EQ(m_sim.Flash().size(), IMAGE_SIZE);
  EXPECT_TRUE(AllBytes(m_sim.Flash(), 0x00));
  EXPECT_EQ(Answer(Command(0x01)), std::vector<Bytes>{Reply(0)});
  EXPECT_TRUE(AllBytes(m_sim.Flash(), 0xFF));
}

TEST_F(KorvexSimTest, OutsideVersionUpModeFlashCommandsAreRefusedWithStatus11) {
  CKorvexSimOptions options;
  options.m_bVersionUpMode = false;
  m_sim.SetOptions(options);
  EXPECT_EQ(Answer(Command(0x01)), std::vector<Bytes>{Reply(11)});
  EXPECT_EQ(Answer(DataBlock(FLASH_BASE, Pattern(16, 1))), std::vector<Bytes>{Reply(11)});
  EXPECT_EQ(Answer(Command(0x04)), std::vector<Bytes>{Reply(11)});
  // Still 0x00 and not 0xFF: the refused erase did not touch the flash, and neither did the block.
  EXPECT_TRUE(AllBytes(m_sim.Flash(), 0x00));
  EXPECT_FALSE(m_sim.IsFinished());
}

TEST_F(KorvexSimTest, GoodBlocksAreWrittenAtTheirAddress) {
  Send(Command(0x01));
  const Bytes first = Pattern(9216, 3);
  const Bytes last = {0xAB};
  EXPECT_EQ(Answer(DataBlock(FLASH_BASE, first)), std::vector<Bytes>{Reply(0)});
  // FLASH_END is exclusive: a single byte at FLASH_END - 1 fills the last place of the window.
  EXPECT_EQ(Answer(DataBlock(FLASH_END - 1, last)), std::vector<Bytes>{Reply(0)});
  // A block without data is valid too; it is acknowledged and changes nothing.
  EXPECT_EQ(Answer(DataBlock(0xA5000, {})), std::vector<Bytes>{Reply(0)});

  // Built on 0xFF, so the comparison also proves that nothing was written between the two blocks.
  Bytes expected(IMAGE_SIZE, 0xFF);
  std::copy(first.begin(), first.end(), expected.begin());
  expected.back() = 0xAB;
  EXPECT_EQ(m_sim.Flash(), expected);
}

TEST_F(KorvexSimTest, BadBlocksAreRefusedAndNotWritten) {
  const Bytes good = DataBlock(FLASH_BASE, Pattern(20, 9));
  Bytes longer = good;
  // Goes in just before the closing 0xF7, so the message is still framed properly but is one byte
  // longer than its length field of 20 calls for.
  longer.insert(longer.end() - 1, 0x00);
  Bytes shorter = good;
  // Five header bytes, five address groups and two length groups put the packed data at offset 12.
  // Offset 14 is therefore inside the data, and removing it leaves the header and the length field
  // as they were.
  shorter.erase(shorter.begin() + 14);
  Bytes badCrc = good;
  // Flipping the lowest bit keeps the byte below 0x80 and the length right, so the CRC is the only
  // thing that disagrees.
  badCrc[13] ^= 0x01; // first data byte
  struct Case {
    const char* szName;
    Bytes msg;
    uint8_t byStatus;
  };
  // The wrapping case starts at 0xFFFFFFF8 and has 16 bytes: its end is 0x100000008, which is 8
  // when cut to 32 bits and would pass a plain comparison with the end of the window.
  const Case cases[] = {
      {"one byte more", longer, SIM_STATUS_BAD_LENGTH},
      {"one byte less", shorter, SIM_STATUS_BAD_LENGTH},
      {"header only", Command(0x02), SIM_STATUS_BAD_LENGTH},
      {"below the window", DataBlock(FLASH_BASE - 1, Pattern(2, 0)), SIM_STATUS_OUTSIDE_WINDOW},
      {"one byte past the end", DataBlock(FLASH_END - 1, Pattern(2, 0)),
       SIM_STATUS_OUTSIDE_WINDOW},
      {"wraps in 32 bits", DataBlock(0xFFFFFFF8u, Pattern(16, 0)), SIM_STATUS_OUTSIDE_WINDOW},
      {"bad CRC", badCrc, SIM_STATUS_BAD_CRC},
  };
  Send(Command(0x01));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(Answer(c.msg), std::vector<Bytes>{Reply(c.byStatus)});
  }
  EXPECT_TRUE(AllBytes(m_sim.Flash(), 0xFF));
}

TEST_F(KorvexSimTest, FinishIsAnsweredAndMarksTheUpdateFinished) {
  Send(Command(0x01));
  EXPECT_FALSE(m_sim.IsFinished());
  EXPECT_EQ(Answer(Command(0x04)), std::vector<Bytes>{Reply(0)});
  EXPECT_TRUE(m_sim.IsFinished());
  // The next update starts with its erase.
  Send(Command(0x01));
  EXPECT_FALSE(m_sim.IsFinished());

  // A finish answered with a status other than 0 is not a finished update.
  CKorvexSimOptions options;
  options.m_byFinishStatus = 5;
  m_sim.SetOptions(options);
  EXPECT_EQ(Answer(Command(0x04)), std::vector<Bytes>{Reply(5)});
  EXPECT_FALSE(m_sim.IsFinished());
}

TEST_F(KorvexSimTest, MessagesThatNeedNoAnswerAreOnlyRecorded) {
  // Replies coming back, another model code, commands the device does not act on, foreign headers,
  // a missing 0xF0 or 0xF7, and an empty message. Even the empty one must appear in Received.
  const std::vector<Bytes> messages = {
      Reply(0),
      Reply(1),
      {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x53, 0x00, 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7},
      Command(0x01, 0x54),
      Command(0x04, 0x54),
      DataBlock(FLASH_BASE, Pattern(8, 0), 0x54),
      Command(0x03),
      Command(0x05),
      Command(0x06),
      {0xF0, 0x7E, 0x00, 0x06, 0x03, 0xF7},
      {0xF0, 0x41, 0x00, 0x53, 0x01, 0xF7},
      {0x52, 0x00, 0x53, 0x01, 0xF7},
      {0xF0, 0x52, 0x00, 0x53},
      {},
  };
  for (const Bytes& msg : messages)
    Send(msg);
  EXPECT_TRUE(m_link.m_messages.empty());
  EXPECT_EQ(m_sim.Received(), messages);
  EXPECT_TRUE(m_sim.Sent().empty());
  // An erase taken in spite of its model code 0x54 would have left 0xFF here.
  EXPECT_TRUE(AllBytes(m_sim.Flash(), 0x00));
}

TEST_F(KorvexSimTest, AnotherModelCodeIsReportedAndRequired) {
  CKorvexSimOptions options;
  options.m_byModel = 0x54;
  m_sim.SetOptions(options);
  const std::vector<Bytes> answer = Answer(IDENTITY_REQUEST_MSG);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0][6], 0x54);
  EXPECT_TRUE(Answer(Command(0x01, 0x53)).empty());
  EXPECT_EQ(Answer(Command(0x01, 0x54)), std::vector<Bytes>{Reply(0, 0x54)});
}

TEST_F(KorvexSimTest, RecordsTheWholeConversation) {
  const Bytes data = Pattern(100, 7);
  const std::vector<Bytes> program = {IDENTITY_REQUEST_MSG, Command(0x01),
                                      DataBlock(FLASH_BASE + 0x100, data), Command(0x04)};
  for (const Bytes& msg : program)
    Send(msg);
  EXPECT_EQ(m_sim.Received(), program);
  const std::vector<Bytes> device = {
      {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x53, 0x00, 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7},
      Reply(0), Reply(0), Reply(0)};
  EXPECT_EQ(m_sim.Sent(), device);
  // With no junk or real-time bytes configured, the wire carries exactly what Sent records.
  EXPECT_EQ(m_link.Wire(), device);
  const Bytes flash = m_sim.Flash();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 0x100));
  EXPECT_TRUE(m_sim.IsFinished());
}

// Each kind silenced in turn: that message has no effect and no answer, the
// others are answered as usual.
TEST(KorvexSimFaults, SilenceForAKindOfMessage) {
  // The position in this list is used as the kind number below, so it must hold one message of
  // each kind in the order of the SIM_MSG values.
  const std::vector<Bytes> program = {IDENTITY_REQUEST_MSG, Command(0x01),
                                      DataBlock(FLASH_BASE, Pattern(8, 0x5A)), Command(0x04)};
  for (int nKind = 0; nKind < SIM_MSG_KINDS; ++nKind) {
    SCOPED_TRACE(nKind);
    CRecordingLink link;
    CKorvexSimOptions options;
    options.m_abSilent[nKind] = true;
    CKorvexSim sim(link, options);
    std::vector<size_t> answers;
    for (const Bytes& msg : program) {
      const size_t nBefore = link.m_messages.size();
      sim.Receive(msg.data(), msg.size());
      answers.push_back(link.m_messages.size() - nBefore);
    }
    for (int i = 0; i < SIM_MSG_KINDS; ++i)
      EXPECT_EQ(answers[i], i == nKind ? 0u : 1u) << "message " << i;
    EXPECT_EQ(sim.Received().size(), program.size());
    const Bytes flash = sim.Flash();
    // Offset 0 is the first byte of the block and offset 8 the first byte after it. With the erase
    // silenced the block is still written, giving 0x5A at 0 and leaving 0x00 at 8; with the block
    // silenced both stay 0xFF.
    EXPECT_EQ(flash[0], nKind == SIM_MSG_BLOCK ? 0xFF : 0x5A);
    EXPECT_EQ(flash[8], nKind == SIM_MSG_ERASE ? 0x00 : 0xFF);
    EXPECT_EQ(sim.IsFinished(), nKind != SIM_MSG_FINISH);
  }
}

TEST(KorvexSimFaults, SilentFromTheNthMessage) {
  CRecordingLink link;
  CKorvexSimOptions options;
  // Messages count from 0: the identity request and the erase are answered, while the block, the
  // second request and the finish are only recorded.
  options.m_nSilentFrom = 2;
  CKorvexSim sim(link, options);
  for (const Bytes& msg : {IDENTITY_REQUEST_MSG, Command(0x01), DataBlock(FLASH_BASE, {0x12}),
                           IDENTITY_REQUEST_MSG, Command(0x04)})
    sim.Receive(msg.data(), msg.size());
  EXPECT_EQ(link.m_messages.size(), 2u);
  EXPECT_EQ(sim.Received().size(), 5u);
  EXPECT_EQ(sim.Flash()[0], 0xFF);
  EXPECT_FALSE(sim.IsFinished());
}

class KorvexSimBlockFaults : public KorvexSimTest {
protected:
  // Every test on this fixture starts with erased flash, and with the erase already first in
  // Received and its reply first in Sent.
  void SetUp() override { Send(Command(0x01)); }
};

TEST_F(KorvexSimBlockFaults, RefusesTheBlockAtAnAddressKTimes) {
  CKorvexSimOptions options;
  // An address and a count: blocks starting there are refused twice, then accepted. The block sent
  // first ends right before this address and must not use up a refusal.
  options.m_refuse = {FLASH_BASE + 0x2400, 2};
  options.m_byRefuseStatus = 9;
  m_sim.SetOptions(options);
  const Bytes data = Pattern(0x2400, 4);
  const Bytes block = DataBlock(FLASH_BASE + 0x2400, data);
  EXPECT_EQ(Answer(DataBlock(FLASH_BASE, data)), std::vector<Bytes>{Reply(0)});
  EXPECT_EQ(Answer(block), std::vector<Bytes>{Reply(9)});
  EXPECT_EQ(Answer(block), std::vector<Bytes>{Reply(9)});
  EXPECT_EQ(m_sim.Flash()[0x2400], 0xFF);
  EXPECT_EQ(Answer(block), std::vector<Bytes>{Reply(0)});
  EXPECT_EQ(Answer(block), std::vector<Bytes>{Reply(0)});
  const Bytes flash = m_sim.Flash();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 0x2400));
}

TEST_F(KorvexSimBlockFaults, CorruptedBlocksFailTheirCrcKTimes) {
  CKorvexSimOptions options;
  options.m_corrupt = {FLASH_BASE, 2};
  m_sim.SetOptions(options);
  const Bytes data = Pattern(50, 2);
  const Bytes block = DataBlock(FLASH_BASE, data);
  EXPECT_EQ(Answer(block), std::vector<Bytes>{Reply(SIM_STATUS_BAD_CRC)});
  // A block with no data bytes fails as well, and it uses up the second of the two corruptions.
  EXPECT_EQ(Answer(DataBlock(FLASH_BASE, {})), std::vector<Bytes>{Reply(SIM_STATUS_BAD_CRC)});
  EXPECT_EQ(m_sim.Flash()[0], 0xFF);
  EXPECT_EQ(Answer(block), std::vector<Bytes>{Reply(0)});
  EXPECT_EQ(m_sim.Flash()[0], data[0]);
  // What the program sent is recorded as sent.
  EXPECT_EQ(m_sim.Received()[1], block);
}

TEST_F(KorvexSimTest, EachKindIsAnsweredWithItsDelay) {
  CKorvexSimOptions options;
  options.m_anDelayMs[SIM_MSG_IDENTITY] = 11;
  options.m_anDelayMs[SIM_MSG_ERASE] = 22;
  options.m_anDelayMs[SIM_MSG_BLOCK] = 33;
  options.m_anDelayMs[SIM_MSG_FINISH] = 44;
  m_sim.SetOptions(options);
  // The block at address 0 lies outside the window, yet its answer waits 33 ms like that of a good
  // block: the delay goes by kind, not by outcome.
  for (const Bytes& msg : {IDENTITY_REQUEST_MSG, Command(0x01), DataBlock(FLASH_BASE, {1}),
                           DataBlock(0, {1}), Command(0x04)})
    Send(msg);
  std::vector<uint32_t> delays;
  for (const CLinkMessage& m : m_link.m_messages)
    delays.push_back(m.m_nDelayMs);
  EXPECT_EQ(delays, (std::vector<uint32_t>{11, 22, 33, 33, 44}));
}

TEST_F(KorvexSimBlockFaults, SendsAnIdentityRequestAfterBlockN) {
  CKorvexSimOptions options;
  // Blocks count from 0, so the second one triggers the request. It goes out ahead of that block's
  // own reply, and only once.
  options.m_nIdentityRequestAfterBlock = 1;
  m_sim.SetOptions(options);
  EXPECT_EQ(Answer(DataBlock(FLASH_BASE, {1})), std::vector<Bytes>{Reply(0)});
  EXPECT_EQ(Answer(DataBlock(FLASH_BASE, {1})),
            (std::vector<Bytes>{IDENTITY_REQUEST_MSG, Reply(0)}));
  EXPECT_EQ(Answer(DataBlock(FLASH_BASE, {1})), std::vector<Bytes>{Reply(0)});
}

TEST_F(KorvexSimBlockFaults, SendsABlockRequestAndTakesTheAnswerAside) {
  CKorvexSimOptions options;
  options.m_nBlockRequestAfterBlock = 0;
  options.m_nRequestAddress = 0xA0010;
  options.m_nRequestLength = 20;
  m_sim.SetOptions(options);
  // The address goes out as five 7-bit groups, lowest first: 0xA0010 gives 10 00 28 00 00. The
  // length 20 takes two groups, 14 00. The triggering block is at 0xA4800, away from the requested
  // range, so the check of offset 0x10 below is not disturbed.
  EXPECT_EQ(Answer(DataBlock(0xA4800, {1})),
            (std::vector<Bytes>{
                {0xF0, 0x52, 0x00, 0x53, 0x03, 0x10, 0x00, 0x28, 0x00, 0x00, 0x14, 0x00, 0xF7},
                Reply(0)}));
  // The program's answer is checked but neither written nor answered.
  const Bytes data = Pattern(20, 5);
  EXPECT_TRUE(Answer(DataBlock(0xA0010, data)).empty());
  EXPECT_EQ(m_sim.Flash()[0x10], 0xFF);
  EXPECT_EQ(m_sim.RequestAnswers(), Bytes{SIM_STATUS_OK});
  // With no request outstanding the same block is an ordinary one.
  EXPECT_EQ(Answer(DataBlock(0xA0010, data)), std::vector<Bytes>{Reply(0)});
  EXPECT_EQ(m_sim.Flash()[0x10], data[0]);
}

TEST_F(KorvexSimTest, RealTimeBytesInsideTheOutput) {
  CKorvexSimOptions options;
  options.m_nRealTimeEvery = 2;
  m_sim.SetOptions(options);
  // The reply has seven bytes, so a clock follows the second, fourth and sixth, and the closing
  // 0xF7 stands alone. Sent keeps the reply without them.
  EXPECT_EQ(Answer(Command(0x01)),
            (std::vector<Bytes>{{0xF0, 0x52, 0xF8, 0x00, 0x53, 0xF8, 0x00, 0x00, 0xF8, 0xF7}}));
  EXPECT_EQ(m_sim.Sent(), std::vector<Bytes>{Reply(0)});
}

TEST_F(KorvexSimTest, JunkBeforeEachMessage) {
  CKorvexSimOptions options;
  options.m_junk = {0x01, 0x90, 0x40};
  m_sim.SetOptions(options);
  Send(Command(0x01));
  Send(Command(0x04));
  // Both commands are answered with status 0, so the same three junk bytes and the same reply are
  // expected twice.
  const Bytes wire = {0x01, 0x90, 0x40, 0xF0, 0x52, 0x00, 0x53, 0x00, 0x00, 0xF7};
  EXPECT_EQ(m_link.Wire(), (std::vector<Bytes>{wire, wire}));
  EXPECT_EQ(m_sim.Sent(), (std::vector<Bytes>{Reply(0), Reply(0)}));
}

// The program sends from two threads while a test reads; run under the
// thread sanitizer this checks the locking.
TEST_F(KorvexSimBlockFaults, TakesMessagesFromSeveralThreads) {
  constexpr int BLOCKS = 40;
  // Each thread writes 40 blocks of 16 bytes, 0x280 in all. With starts 0x10000 apart the two
  // ranges never overlap, and the result does not depend on how the threads interleave.
  auto sendBlocks = [this](uint32_t nFirst) {
    for (int i = 0; i < BLOCKS; ++i) {
      const Bytes msg = DataBlock(FLASH_BASE + nFirst + 16 * i, Pattern(16, 1));
      m_sim.Receive(msg.data(), msg.size());
    }
  };
  std::thread first(sendBlocks, 0);
  std::thread second(sendBlocks, 0x10000);
  // The 1 is the erase from SetUp. Reading both states while the senders run is the point of the
  // loop, and no finish is ever sent, so IsFinished must stay false.
  while (m_sim.Received().size() < 1 + 2 * BLOCKS)
    EXPECT_FALSE(m_sim.IsFinished());
  // The count above only shows that the messages were taken; after the joins every Receive has
  // returned, so the replies and the flash are complete.
  first.join();
  second.join();
  const std::vector<Bytes> sent = m_sim.Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), Reply(0)), 1 + 2 * BLOCKS);
  // The last byte of the second thread's last block, at offset 0x1027F.
  EXPECT_EQ(m_sim.Flash()[0x10000 + 16 * BLOCKS - 1], Pattern(16, 1)[15]);
}

} // namespace
