/*
 * Checks how CMidiByteReader turns a raw MIDI byte stream into short messages and SysEx pieces for
 * a sink. A table pairs streams with the events they must give; a recording sink writes the events
 * as text, and the two lists are compared with the stream fed whole, cut in two and byte by byte.
 * The reader keeps state between Feed calls, so each run starts with a new reader and sink. The
 * last test checks that Clear drops that state.
 */
#include "platform/midi_byte_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes what the reader yields as text: "S 903C64" for a short message,
// "X F0 01 .." for SysEx bytes (runs joined, so any split reads the same),
// "E" for an end, "C" for a cut.
class CRecordingSink : public CMidiByteSink {
public:
  std::vector<std::string> m_events;

  void OnShortMsg(uint32_t nMsg) override {
    // The status is the low byte of the message, then the first and second data bytes, so the
    // stream 90 3C 64 prints as S 643C90.
    char sz[16];
    std::snprintf(sz, sizeof sz, "S %06X", unsigned(nMsg));
    m_events.push_back(sz);
  }
  void OnSysExBytes(const uint8_t* pData, size_t nCount) override {
    // An empty run would still open an X entry here and so change the text, so the reader must not
    // report one.
    EXPECT_GT(nCount, 0u);
    // Bytes join the last entry as long as nothing came between: F0 01 and then 02 give X F0 01
    // 02, but a realtime byte between them leaves two X entries.
    if (m_events.empty() || m_events.back()[0] != 'X')
      m_events.push_back("X");
    for (size_t i = 0; i < nCount; ++i) {
      char sz[4];
      std::snprintf(sz, sizeof sz, " %02X", pData[i]);
      m_events.back() += sz;
    }
  }
  void OnSysExEnd() override { m_events.push_back("E"); }
  void OnSysExCut() override { m_events.push_back("C"); }
};

// Must format exactly as the sink does for one joined run, since the result is compared with the
// sink's text.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string str = "X";
  for (uint8_t by : bytes) {
    char sz[4];
    std::snprintf(sz, sizeof sz, " %02X", by);
    str += sz;
  }
  return str;
}

// Data bytes count up modulo 0x80, which keeps them below the status range: index 127 holds 7F and
// index 128 holds 00. The total must be at least 2 to hold both F0 and F7.
std::vector<uint8_t> LongSysEx(size_t nTotal) {
  std::vector<uint8_t> bytes(nTotal);
  bytes.front() = 0xF0;
  for (size_t i = 1; i + 1 < nTotal; ++i)
    bytes[i] = uint8_t(i % 0x80);
  bytes.back() = 0xF7;
  return bytes;
}

struct ReaderCase {
  const char* pszName;
  std::vector<uint8_t> stream;
  std::vector<std::string> expected;
};

std::vector<ReaderCase> Cases() {
  const std::vector<uint8_t> big = LongSysEx(9000);
  return {
      {"complete sysex", {0xF0, 0x52, 0x00, 0x53, 0x00, 0x00, 0xF7},
       {"X F0 52 00 53 00 00 F7", "E"}},
      {"9000-byte sysex", big, {Hex(big), "E"}},
      {"realtime inside sysex", {0xF0, 0x01, 0xF8, 0x02, 0xFE, 0xF7},
       {"X F0 01", "S 0000F8", "X 02", "S 0000FE", "X F7", "E"}},
      {"note-on with running status", {0x90, 0x3C, 0x64, 0x3E, 0x70},
       {"S 643C90", "S 703E90"}},
      {"one data byte with running status", {0xC0, 0x05, 0x06, 0xD1, 0x7F},
       {"S 0005C0", "S 0006C0", "S 007FD1"}},
      {"realtime keeps running status", {0x90, 0x01, 0xF8, 0x02, 0x03, 0x04},
       {"S 0000F8", "S 020190", "S 040390"}},
      {"sysex cut by a status byte", {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x64},
       {"X F0 01 02", "C", "S 643C90"}},
      {"sysex cut by a new sysex", {0xF0, 0x01, 0xF0, 0x02, 0xF7},
       {"X F0 01", "C", "X F0 02 F7", "E"}},
      {"sysex cut by system common", {0xF0, 0x01, 0xF6, 0x05},
       {"X F0 01", "C", "S 0000F6"}},
      {"data without status and a stray F7", {0x01, 0x02, 0xF7, 0x90, 0x01, 0x02},
       {"S 020190"}},
      {"system common clears running status",
       {0x90, 0x01, 0x02, 0xF1, 0x03, 0x04, 0x05, 0xF2, 0x10, 0x20, 0x30, 0xF3, 0x07, 0x08},
       {"S 020190", "S 0003F1", "S 2010F2", "S 0007F3"}},
      {"undefined system common clears running status", {0x90, 0x01, 0x02, 0xF4, 0x03, 0x04},
       {"S 020190"}},
      {"sysex clears running status", {0x90, 0x01, 0x02, 0xF0, 0xF7, 0x03, 0x04},
       {"S 020190", "X F0 F7", "E"}},
      {"status byte replaces a half message", {0x90, 0x01, 0x80, 0x02, 0x03},
       {"S 030280"}},
  };
}

TEST(MidiByteReader, YieldsTheMessagesOfEachStream) {
  for (const ReaderCase& c : Cases()) {
    CRecordingSink sink;
    CMidiByteReader reader(sink);
    reader.Feed(c.stream.data(), c.stream.size());
    EXPECT_EQ(sink.m_events, c.expected) << c.pszName;
  }
}

TEST(MidiByteReader, AnySplitOfTheStreamYieldsTheSame) {
  for (const ReaderCase& c : Cases()) {
    const size_t nSize = c.stream.size();
    // Every split point of the short streams; for the long one a sample
    // around its start and end is enough.
    for (size_t nAt = 0; nAt <= nSize; ++nAt) {
      // Of the 9000-byte stream this leaves splits 0 to 32 and 8968 to 9000. The size is tested
      // first, so nSize - 32 cannot wrap around on a short stream.
      if (nSize > 64 && nAt > 32 && nAt < nSize - 32)
        continue;
      CRecordingSink sink;
      CMidiByteReader reader(sink);
      // At the first and last split one of the two parts is empty, which must yield nothing.
      reader.Feed(c.stream.data(), nAt);
      reader.Feed(c.stream.data() + nAt, nSize - nAt);
      EXPECT_EQ(sink.m_events, c.expected) << c.pszName << " split at " << nAt;
    }
    CRecordingSink sink;
    CMidiByteReader reader(sink);
    for (uint8_t by : c.stream)
      reader.Feed(&by, 1);
    EXPECT_EQ(sink.m_events, c.expected) << c.pszName << " byte by byte";
  }
}

TEST(MidiByteReader, ClearForgetsRunningStatusAndOpenSysEx) {
  CRecordingSink sink;
  CMidiByteReader reader(sink);
  // 03 begins a second note under running status, but F0 drops it, so Clear meets an open SysEx
  // holding F0 11.
  const uint8_t first[] = {0x90, 0x01, 0x02, 0x03, 0xF0, 0x11};
  reader.Feed(first, sizeof first);
  reader.Clear();
  // With no status and no open SysEx, 04 05 12 F7 yield nothing. The expected list has neither E
  // nor C: Clear drops the SysEx without telling the sink.
  const uint8_t second[] = {0x04, 0x05, 0x12, 0xF7, 0x80, 0x06, 0x07};
  reader.Feed(second, sizeof second);
  const std::vector<std::string> expected = {"S 020190", "X F0 11", "S 070680"};
  EXPECT_EQ(sink.m_events, expected);
}

} // namespace
