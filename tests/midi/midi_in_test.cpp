// The input port on the virtual backend: its queue, its states and every
// driver step that can fail.
#include "midi/dx_midi_in.h"
#include "platform/virtual/virtual_midi.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

namespace {

class MidiInTest : public ::testing::Test {
protected:
  MidiInTest() : m_nDevice(m_backend.AddDevice("Korvex In", "Korvex Out")), m_port(m_backend) {
    m_port.m_nDeviceId = m_nDevice;
  }

  bool Receive(const Bytes& bytes) {
    m_backend.Transmit(m_nDevice, bytes);
    return m_backend.Flush(5000);
  }

  // Pops every queued copy, oldest first.
  std::vector<Bytes> Drain() {
    std::vector<Bytes> entries;
    uint32_t nLength = 0;
    while (const uint8_t* pData = m_port.PeekSysEx(&nLength)) {
      entries.emplace_back(pData, pData + nLength);
      m_port.PopSysEx();
    }
    return entries;
  }

  // Started, and SysEx arrives.
  void ExpectWorking() {
    ASSERT_EQ(m_port.Start(), 1);
    ASSERT_TRUE(Receive(HexBytes("F0 52 00 53 00 00 F7")));
    const auto entries = Drain();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(ToHex(entries[0]), "F0 52 00 53 00 00 F7");
  }

  CVirtualMidiBackend m_backend;
  const int m_nDevice;
  CDxMidiIn m_port;
};

TEST_F(MidiInTest, QueuesCopiesInArrivalOrder) {
  ASSERT_EQ(m_port.Start(), 1);
  ASSERT_TRUE(Receive(HexBytes("F0 52 00 53 00 00 F7 F0 7E 00 06 01 F7 F0 52 00 53 04 F7")));
  uint32_t nLength = 0;
  const uint8_t* pFirst = m_port.PeekSysEx(&nLength);
  ASSERT_NE(pFirst, nullptr);
  EXPECT_EQ(nLength, 7u);
  EXPECT_EQ(m_port.PeekSysEx(&nLength), pFirst) << "a peek leaves the entry queued";
  const auto entries = Drain();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(ToHex(entries[0]), "F0 52 00 53 00 00 F7");
  EXPECT_EQ(ToHex(entries[1]), "F0 7E 00 06 01 F7");
  EXPECT_EQ(ToHex(entries[2]), "F0 52 00 53 04 F7");
  m_port.PopSysEx(); // harmless on an empty queue
  EXPECT_EQ(m_port.PeekSysEx(&nLength), nullptr);
}

TEST_F(MidiInTest, LongMessageIsQueuedInPieces) {
  ASSERT_EQ(m_port.Start(), 1);
  Bytes msg(9000);
  msg[0] = 0xF0;
  for (size_t i = 1; i + 1 < msg.size(); ++i)
    msg[i] = uint8_t(i % 0x80);
  msg.back() = 0xF7;
  ASSERT_TRUE(Receive(msg));
  const auto entries = Drain();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], Bytes(msg.begin(), msg.begin() + 8192));
  EXPECT_EQ(entries[1], Bytes(msg.begin() + 8192, msg.end()));
  EXPECT_NE(entries[1][0], 0xF0);
}

// A device that floods the line while nothing reads: each message must be
// queued in constant time. Queuing by walking the queue makes this flood
// take a hundred times the bound, while queuing it takes a fraction of it
// even under a sanitizer on a loaded machine.
TEST_F(MidiInTest, AFloodIsQueuedInConstantTimePerMessage) {
  constexpr size_t FLOOD_MESSAGES = 400000;
  ASSERT_EQ(m_port.Start(), 1);
  Bytes flood;
  for (size_t i = 0; i < FLOOD_MESSAGES; ++i)
    flood.insert(flood.end(), {0xF0, 0xF7});
  m_backend.Transmit(m_nDevice, flood);
  ASSERT_TRUE(m_backend.Flush(30000)) << "the flood was not queued within the bound";
  EXPECT_EQ(Drain().size(), FLOOD_MESSAGES);
}

TEST_F(MidiInTest, StopQueuesThePartReceivedAndKeepsTheQueue) {
  ASSERT_EQ(m_port.Start(), 1);
  ASSERT_TRUE(Receive(HexBytes("F0 52 00 53 00 00 F7 F0 52 00 53 02 01 02")));
  EXPECT_EQ(m_port.Stop(), 1);
  EXPECT_FALSE(m_port.m_bStarted);
  ASSERT_EQ(m_port.Start(), 1);
  const auto entries = Drain();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(ToHex(entries[1]), "F0 52 00 53 02 01 02");
  // Queued copies outlive the port; destruction frees them (LeakSanitizer).
  ASSERT_TRUE(Receive(HexBytes("F0 01 F7 F0 02 F7")));
}

TEST_F(MidiInTest, CutSysExHandsTheBufferBack) {
  ASSERT_EQ(m_port.Start(), 1);
  // A status byte cuts the first SysEx: the driver returns it as an error.
  ASSERT_TRUE(Receive(HexBytes("F0 52 00 53 02 01 02 90 3C 64 F0 52 00 53 00 00 F7")));
  const auto entries = Drain();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(ToHex(entries[0]), "F0 52 00 53 00 00 F7");
}

TEST_F(MidiInTest, StateRules) {
  EXPECT_EQ(m_port.Close(), 0) << "never started";
  EXPECT_EQ(m_port.Stop(), 0);
  EXPECT_EQ(m_backend.CallCount(MidiStep::InStop) + m_backend.CallCount(MidiStep::InClose), 0);

  m_port.m_nDeviceId = -1;
  EXPECT_EQ(m_port.Start(), 0);
  EXPECT_FALSE(m_port.m_bStarted);
  EXPECT_EQ(m_port.m_hMidiIn, nullptr);
  EXPECT_EQ(m_port.m_pHeader, nullptr);

  m_port.m_nDeviceId = m_nDevice;
  ASSERT_EQ(m_port.Start(), 1);
  // Start on a started port keeps its device, whatever the id now says.
  const int nOpens = m_backend.CallCount(MidiStep::InOpen);
  m_port.m_nDeviceId = -1;
  EXPECT_EQ(m_port.Start(), 1);
  EXPECT_EQ(m_backend.CallCount(MidiStep::InOpen), nOpens);
  ASSERT_TRUE(Receive(HexBytes("F0 01 F7")));
  EXPECT_EQ(Drain().size(), 1u);

  EXPECT_EQ(m_port.Close(), 1);
  EXPECT_FALSE(m_port.m_bStarted);
  EXPECT_EQ(m_port.m_hMidiIn, nullptr);
  EXPECT_EQ(m_port.m_pHeader, nullptr);
  EXPECT_EQ(m_port.Close(), 0);
  // Nothing is received while closed.
  ASSERT_TRUE(Receive(HexBytes("F0 02 F7")));
  EXPECT_TRUE(Drain().empty());
}

// Each step of Start that fails leaves nothing behind: the port can be
// closed and started again, and LeakSanitizer finds nothing.
TEST_F(MidiInTest, FailedStartStepsReleaseEverything) {
  for (const MidiStep step : {MidiStep::InOpen, MidiStep::InReset, MidiStep::InPrepareHeader,
                              MidiStep::InAddBuffer, MidiStep::InStart}) {
    SCOPED_TRACE(int(step));
    m_backend.Fail(step);
    EXPECT_EQ(m_port.Start(), 0);
    EXPECT_FALSE(m_port.m_bStarted);
    EXPECT_EQ(m_port.m_hMidiIn, nullptr);
    EXPECT_EQ(m_port.m_pHeader, nullptr);
    EXPECT_EQ(m_port.Close(), 0);
    ExpectWorking();
    EXPECT_EQ(m_port.Close(), 1);
  }
}

// A step of Stop that fails ends nothing early. While the driver still holds
// the buffer (no reset) or refuses the close, the handle and header are kept
// for the next Stop, Close or Start to try again.
TEST_F(MidiInTest, FailedStopStepsStillRelease) {
  const struct {
    MidiStep step;
    bool bKept;
  } cases[] = {{MidiStep::InStop, false},
               {MidiStep::InReset, true},
               {MidiStep::InUnprepareHeader, false},
               {MidiStep::InClose, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.step));
    ASSERT_EQ(m_port.Start(), 1);
    m_backend.Fail(c.step);
    EXPECT_EQ(m_port.Close(), 1);
    EXPECT_FALSE(m_port.m_bStarted);
    EXPECT_EQ(m_port.m_hMidiIn != nullptr, c.bKept);
    EXPECT_EQ(m_port.m_pHeader != nullptr, c.bKept);
    EXPECT_EQ(m_port.Close(), c.bKept ? 1 : 0);
    EXPECT_EQ(m_port.m_hMidiIn, nullptr);
    EXPECT_EQ(m_port.m_pHeader, nullptr);
    ExpectWorking();
    m_port.Close();
  }

  // Start itself gives a kept handle back before it opens anew.
  ASSERT_EQ(m_port.Start(), 1);
  m_backend.Fail(MidiStep::InClose);
  m_port.Stop();
  ASSERT_NE(m_port.m_hMidiIn, nullptr);
  ExpectWorking();
}

} // namespace
