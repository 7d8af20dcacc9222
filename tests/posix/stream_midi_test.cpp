// The ports given by path, over a pty, through the real input and output
// ports: what is written on one side arrives unchanged on the other.
#include "posix_test_support.h"

#include "midi/dx_midi_in.h"
#include "midi/dx_midi_out.h"
#include "platform/event.h"
#include "platform/posix/stream_midi.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class StreamMidiTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(m_pty.m_strSlave.empty());
    m_nDevice = m_backend.AddPort(m_pty.m_strSlave);
    m_midiIn.m_nDeviceId = m_nDevice;
  }

  // Sends one long message through the output port, opened for the send.
  int Send(const std::vector<uint8_t>& bytes) {
    if (!m_midiOut.Open(m_nDevice))
      return 0;
    MidiHeader header{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 0,
                      MIDI_HEADER_PREPARED};
    const int nResult = m_midiOut.SendLongMsg(&header);
    m_midiOut.Close();
    return nResult;
  }

  CPtyPair m_pty;
  CStreamMidiBackend m_backend;
  CDxMidiIn m_midiIn{m_backend};
  CDxMidiOut m_midiOut{m_backend};
  int m_nDevice = -1;
};

TEST_F(StreamMidiTest, LongMessageLeavesWholeWhileThePeerReadsSlowly) {
  // The larger one cannot fit in the pty: the writer meets a full line
  // again and again.
  for (const size_t nSize : {size_t(18742), size_t(300000)}) {
    SCOPED_TRACE(nSize);
    const std::vector<uint8_t> message = PatternSysEx(nSize);
    int nResult = -1;
    std::thread sender([&] { nResult = Send(message); });
    const std::vector<uint8_t> received = ReadFully(m_pty.m_fdMaster, nSize, 97);
    sender.join();
    EXPECT_EQ(nResult, 1);
    EXPECT_EQ(received, message);
    EXPECT_TRUE(NothingToRead(m_pty.m_fdMaster));
  }
}

TEST_F(StreamMidiTest, LongMessageArrivesInTheInputBuffers) {
  ASSERT_EQ(m_midiIn.Start(), 1);
  const std::vector<uint8_t> message = PatternSysEx(18742);
  ASSERT_TRUE(WriteFully(m_pty.m_fdMaster, message));
  const std::vector<std::vector<uint8_t>> entries = TakeSysEx(m_midiIn, message.size());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].size(), SYSEX_BUFFER_SIZE);
  EXPECT_EQ(entries[1].size(), SYSEX_BUFFER_SIZE);
  std::vector<uint8_t> joined;
  for (const std::vector<uint8_t>& entry : entries)
    joined.insert(joined.end(), entry.begin(), entry.end());
  EXPECT_EQ(joined, message);
  EXPECT_EQ(m_midiIn.Close(), 1);
}

TEST_F(StreamMidiTest, WhatTheLineHeldBeforeTheOpenIsDropped) {
  ASSERT_TRUE(SetMidiRawMode(m_pty.m_fdSlave));
  const std::vector<uint8_t> stale = {0xF0, 0x52, 0x00, 0x53, 0x00, 0x00, 0xF7};
  ASSERT_TRUE(WriteFully(m_pty.m_fdMaster, stale));
  pollfd pfd{m_pty.m_fdSlave, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, WAIT_BOUND_MS), 1) << "the stale bytes wait on the line";
  ASSERT_EQ(m_midiIn.Start(), 1);
  const std::vector<uint8_t> fresh = PatternSysEx(40);
  ASSERT_TRUE(WriteFully(m_pty.m_fdMaster, fresh));
  EXPECT_EQ(TakeSysEx(m_midiIn, fresh.size()), std::vector<std::vector<uint8_t>>{fresh});
  EXPECT_EQ(m_midiIn.Close(), 1);
}

TEST_F(StreamMidiTest, ShortMessagesLeaveTheSysExWhole) {
  ASSERT_EQ(m_midiIn.Start(), 1);
  // A note-on, another by running status, and a clock inside the SysEx.
  const std::vector<uint8_t> bytes = {0x90, 0x3C, 0x64, 0x3E, 0x50, 0xF0, 0x52,
                                      0x00, 0xF8, 0x53, 0x00, 0x00, 0xF7};
  ASSERT_TRUE(WriteFully(m_pty.m_fdMaster, bytes));
  const std::vector<std::vector<uint8_t>> entries = TakeSysEx(m_midiIn, 7);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (std::vector<uint8_t>{0xF0, 0x52, 0x00, 0x53, 0x00, 0x00, 0xF7}));
  EXPECT_EQ(m_midiIn.Close(), 1);
}

TEST_F(StreamMidiTest, TerminalInRawModePassesEveryByte) {
  // Start from a terminal in its usual mode: echo, line editing, signals,
  // flow control and CR/NL translation all on.
  termios mode;
  ASSERT_EQ(tcgetattr(m_pty.m_fdMaster, &mode), 0);
  mode.c_iflag |= ICRNL | IXON | IXOFF;
  mode.c_oflag |= OPOST | ONLCR;
  mode.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  ASSERT_EQ(tcsetattr(m_pty.m_fdMaster, TCSANOW, &mode), 0);

  ASSERT_EQ(m_midiIn.Start(), 1);
  const std::vector<uint8_t> inbound = {0xF0, 0x0D, 0x11, 0x13, 0x03, 0x0A, 0x7F, 0x04, 0xF7};
  ASSERT_TRUE(WriteFully(m_pty.m_fdMaster, inbound));
  const std::vector<std::vector<uint8_t>> entries = TakeSysEx(m_midiIn, inbound.size());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], inbound);
  EXPECT_TRUE(NothingToRead(m_pty.m_fdMaster)); // nothing echoed

  const std::vector<uint8_t> outbound = {0xF0, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x09, 0xF7};
  ASSERT_EQ(Send(outbound), 1);
  EXPECT_EQ(ReadFully(m_pty.m_fdMaster, outbound.size(), 64), outbound);
  EXPECT_TRUE(NothingToRead(m_pty.m_fdMaster)); // no NL became CR NL
}

// The terminal's settings as the test compares them.
std::vector<tcflag_t> Flags(const termios& mode) {
  return {mode.c_iflag, mode.c_oflag, mode.c_cflag, mode.c_lflag};
}

TEST_F(StreamMidiTest, TerminalIsGivenBackAsFound) {
  termios found;
  ASSERT_EQ(tcgetattr(m_pty.m_fdSlave, &found), 0);
  found.c_iflag |= ICRNL | IXON;
  found.c_oflag |= OPOST | ONLCR;
  found.c_lflag |= ECHO | ICANON | ISIG;
  ASSERT_EQ(tcsetattr(m_pty.m_fdSlave, TCSANOW, &found), 0);
  ASSERT_EQ(tcgetattr(m_pty.m_fdSlave, &found), 0);
  auto IsRaw = [&] {
    termios mode;
    return tcgetattr(m_pty.m_fdSlave, &mode) == 0 && !(mode.c_lflag & (ECHO | ICANON));
  };
  // The output opens and closes the terminal for every message, before the
  // input opens it and while the input holds it.
  for (const bool bOutputFirst : {false, true}) {
    SCOPED_TRACE(bOutputFirst ? "output first" : "input first");
    if (bOutputFirst) {
      ASSERT_EQ(m_midiOut.Open(m_nDevice), 1);
    }
    ASSERT_EQ(m_midiIn.Start(), 1);
    ASSERT_EQ(Send({0xF0, 0x01, 0xF7}), 1);
    EXPECT_TRUE(IsRaw()) << "still raw while the input holds it";
    EXPECT_EQ(m_midiIn.Close(), 1);
    termios mode;
    ASSERT_EQ(tcgetattr(m_pty.m_fdSlave, &mode), 0);
    EXPECT_EQ(Flags(mode), Flags(found));
    ReadFully(m_pty.m_fdMaster, 3, 64);
  }
  // A backend that goes with the ports still open gives the terminal back too.
  {
    CStreamMidiBackend backend;
    CMidiInHandle* hIn = nullptr;
    ASSERT_EQ(backend.InOpen(&hIn, backend.AddPort(m_pty.m_strSlave), nullptr, nullptr),
              MIDI_OK);
    EXPECT_TRUE(IsRaw());
  }
  termios mode;
  ASSERT_EQ(tcgetattr(m_pty.m_fdSlave, &mode), 0);
  EXPECT_EQ(Flags(mode), Flags(found));
}

TEST_F(StreamMidiTest, OpeningFollowsTheDriverRules) {
  EXPECT_EQ(m_backend.AddPort(m_pty.m_strSlave), m_nDevice);
  EXPECT_EQ(m_backend.InGetDevName(m_nDevice), m_pty.m_strSlave);
  EXPECT_EQ(m_backend.OutGetDevName(m_nDevice), m_pty.m_strSlave);
  EXPECT_FALSE(m_backend.InMayBeRealDevice(m_nDevice));
  const int nMissing = m_backend.AddPort("/nonexistent/korvex-port");
  char szFile[] = "/tmp/korvex-port-XXXXXX"; // a file, not a device
  const int fdFile = mkstemp(szFile);
  ASSERT_GE(fdFile, 0);
  close(fdFile);
  const int nNoDevice = m_backend.AddPort(szFile);
  EXPECT_EQ(m_backend.InGetNumDevs(), 3);

  CMidiInHandle* hIn = nullptr;
  EXPECT_EQ(m_backend.InOpen(&hIn, -1, nullptr, nullptr), MIDI_NO_SUCH_DEVICE);
  EXPECT_EQ(m_backend.InOpen(&hIn, 3, nullptr, nullptr), MIDI_NO_SUCH_DEVICE);
  for (const int nBad : {nMissing, nNoDevice})
    EXPECT_EQ(m_backend.InOpen(&hIn, nBad, nullptr, nullptr), MIDI_FAILED);
  EXPECT_EQ(hIn, nullptr);
  ASSERT_EQ(m_backend.InOpen(&hIn, m_nDevice, nullptr, nullptr), MIDI_OK);
  CMidiInHandle* hSecond = nullptr;
  EXPECT_EQ(m_backend.InOpen(&hSecond, m_nDevice, nullptr, nullptr), MIDI_ALREADY_OPEN);
  EXPECT_EQ(m_backend.InClose(hIn), MIDI_OK);
  EXPECT_EQ(m_backend.InClose(hIn), MIDI_NOT_OPEN); // stale

  CMidiOutHandle* hOut = nullptr;
  for (const int nBad : {nMissing, nNoDevice})
    EXPECT_EQ(m_backend.OutOpen(&hOut, nBad), MIDI_FAILED);
  ASSERT_EQ(m_backend.OutOpen(&hOut, m_nDevice), MIDI_OK);
  CMidiOutHandle* hOutSecond = nullptr;
  EXPECT_EQ(m_backend.OutOpen(&hOutSecond, m_nDevice), MIDI_ALREADY_OPEN);
  uint8_t abyMsg[] = {0xF0, 0xF7};
  MidiHeader header{abyMsg, 2, 0, 0};
  EXPECT_EQ(m_backend.OutLongMsg(hOut, &header), MIDI_NOT_PREPARED);
  EXPECT_EQ(m_backend.OutClose(hOut), MIDI_OK);
  EXPECT_EQ(m_backend.OutLongMsg(hOut, &header), MIDI_NOT_OPEN);
  EXPECT_EQ(m_backend.OutOpen(&hOut, m_nDevice), MIDI_OK); // free again
  EXPECT_EQ(m_backend.OutClose(hOut), MIDI_OK);
  unlink(szFile);
}

TEST_F(StreamMidiTest, OnlyAPseudoTerminalIsNoDevice) {
  char szFile[] = "/tmp/korvex-port-XXXXXX";
  const int fdFile = mkstemp(szFile);
  ASSERT_GE(fdFile, 0);
  close(fdFile);
  const struct {
    std::string strPath;
    bool bMayBeReal;
  } cases[] = {
      {m_pty.m_strSlave, false},
      {"/dev/null", true},             // a character device, as a serial tty is
      {"/nonexistent/korvex-port", true}, // a device plugged in later appears there
      {szFile, true},
  };
  for (const auto& c : cases) {
    const int nId = m_backend.AddPort(c.strPath);
    EXPECT_EQ(m_backend.InMayBeRealDevice(nId), c.bMayBeReal) << c.strPath;
    EXPECT_EQ(m_backend.OutMayBeRealDevice(nId), c.bMayBeReal) << c.strPath;
  }
  unlink(szFile);
}

TEST_F(StreamMidiTest, WriteThatNobodyTakesFailsWithinTheLimit) {
  m_backend.SetSendStallLimit(50);
  EXPECT_EQ(Send(PatternSysEx(1 << 20)), 0); // the master side never reads
  EXPECT_EQ(m_midiOut.m_nLastResult, MIDI_STALLED);
}

// A send that waits for a device that takes no bytes ends as soon as the
// sends are stopped, long before its limit; so does every later one.
TEST_F(StreamMidiTest, StoppedSendsEndAtOnce) {
  m_backend.SetSendStallLimit(600000);
  const auto start = std::chrono::steady_clock::now();
  std::thread sender([&] { Send(PatternSysEx(1 << 20)); }); // the master side never reads
  // Once the line holds what fits, the sender waits for room.
  pollfd pfd{m_pty.m_fdMaster, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 60000), 1);
  m_backend.StopSends(m_nDevice);
  sender.join();
  EXPECT_EQ(m_midiOut.m_nLastResult, MIDI_STOPPED);
  EXPECT_EQ(Send({0xF0, 0x01, 0xF7}), 0);
  EXPECT_EQ(m_midiOut.m_nLastResult, MIDI_STOPPED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(StreamMidiTest, InputClosesAfterThePeerHungUp) {
  ASSERT_EQ(m_midiIn.Start(), 1);
  const std::vector<uint8_t> message = {0xF0, 0x01, 0xF7};
  ASSERT_TRUE(WriteFully(m_pty.m_fdMaster, message));
  EXPECT_EQ(TakeSysEx(m_midiIn, message.size()).size(), 1u);
  m_pty.CloseMaster();
  EXPECT_EQ(m_midiIn.Close(), 1);
  EXPECT_EQ(m_midiIn.m_hMidiIn, nullptr);
  EXPECT_EQ(m_midiIn.Start(), 0); // the line is gone
}

// A line that hangs up is reported, once, to an open input, and to an
// output that sends on it or opens it again.
TEST_F(StreamMidiTest, LineThatHungUpIsReportedGone) {
  struct CWatch {
    static void Proc(CMidiInHandle*, unsigned nMsg, void* pInstance, uintptr_t, uintptr_t) {
      auto* pWatch = static_cast<CWatch*>(pInstance);
      if (nMsg == MIDI_IN_GONE && pWatch->m_nGone++ == 0)
        pWatch->m_gone.Set();
    }
    CEvent m_gone;
    std::atomic<int> m_nGone{0};
  } watch;
  CMidiInHandle* hIn = nullptr;
  ASSERT_EQ(m_backend.InOpen(&hIn, m_nDevice, &CWatch::Proc, &watch), MIDI_OK);
  CMidiOutHandle* hOut = nullptr;
  ASSERT_EQ(m_backend.OutOpen(&hOut, m_nDevice), MIDI_OK);
  uint8_t abyMsg[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  MidiHeader header{abyMsg, sizeof abyMsg, 0, MIDI_HEADER_PREPARED};
  EXPECT_EQ(m_backend.OutLongMsg(hOut, &header), MIDI_OK);

  m_pty.CloseMaster();
  EXPECT_TRUE(watch.m_gone.Wait(WAIT_BOUND_MS));
  EXPECT_EQ(m_backend.OutLongMsg(hOut, &header), MIDI_DEVICE_GONE);
  EXPECT_EQ(m_backend.OutClose(hOut), MIDI_OK);
  EXPECT_EQ(m_backend.OutOpen(&hOut, m_nDevice), MIDI_DEVICE_GONE);
  EXPECT_EQ(m_backend.InClose(hIn), MIDI_OK);
  EXPECT_EQ(watch.m_nGone, 1);
}

// Devices are opened, sent to and closed side by side, each on threads of
// its own, as --all does; two threads take turns on one device's output
// and its input. A device is never open twice at once, every message
// arrives whole and in order, and a device's output given back while
// another device sends holds up neither.
TEST_F(StreamMidiTest, DevicesOpenAndSendSideBySide) {
  constexpr int DEVICES = 4;
  constexpr int MESSAGES = 40;
  CPtyPair ptys[DEVICES];
  int anDevice[DEVICES];
  for (int i = 0; i < DEVICES; ++i) {
    ASSERT_FALSE(ptys[i].m_strSlave.empty());
    anDevice[i] = m_backend.AddPort(ptys[i].m_strSlave);
  }
  // Per device, how many of its outputs and inputs are open now, and the
  // most seen at once.
  std::atomic<int> anOpen[DEVICES] = {}, anMostOpen[DEVICES] = {};
  std::atomic<int> anInOpen[DEVICES] = {}, anMostInOpen[DEVICES] = {};
  const auto Note = [](std::atomic<int>& nNow, std::atomic<int>& nMost) {
    const int n = ++nNow;
    for (int nSeen = nMost; n > nSeen && !nMost.compare_exchange_weak(nSeen, n);) {
    }
  };
  // Device d's message k of sender s: F0 d s k F7.
  const auto Sender = [&](int d, int s) {
    CDxMidiOut out(m_backend);
    for (int k = 0; k < MESSAGES; ++k) {
      while (!out.Open(anDevice[d])) {
        ASSERT_EQ(out.m_nLastResult, MIDI_ALREADY_OPEN);
        std::this_thread::yield();
      }
      Note(anOpen[d], anMostOpen[d]);
      uint8_t abyMsg[] = {0xF0, uint8_t(d), uint8_t(s), uint8_t(k), 0xF7};
      MidiHeader header{abyMsg, sizeof abyMsg, 0, MIDI_HEADER_PREPARED};
      EXPECT_EQ(out.SendLongMsg(&header), 1);
      --anOpen[d];
      out.Close();
    }
    m_backend.ReleaseOutput(anDevice[d]);
  };
  const auto Listener = [&](int d) {
    for (int k = 0; k < MESSAGES; ++k) {
      CMidiInHandle* hIn = nullptr;
      const int nResult = m_backend.InOpen(&hIn, anDevice[d], nullptr, nullptr);
      ASSERT_TRUE(nResult == MIDI_OK || nResult == MIDI_ALREADY_OPEN) << nResult;
      if (nResult != MIDI_OK)
        continue;
      Note(anInOpen[d], anMostInOpen[d]);
      --anInOpen[d];
      EXPECT_EQ(m_backend.InClose(hIn), MIDI_OK);
    }
  };
  std::vector<std::thread> threads;
  for (int d = 0; d < DEVICES; ++d)
    threads.emplace_back(Sender, d, 0);
  threads.emplace_back(Sender, 0, 1);
  threads.emplace_back(Listener, 0);
  threads.emplace_back(Listener, 0);
  threads.emplace_back(Listener, 1);
  for (int d = 0; d < DEVICES; ++d) {
    const size_t nSenders = d == 0 ? 2 : 1;
    const std::vector<uint8_t> received =
        ReadFully(ptys[d].m_fdMaster, nSenders * MESSAGES * 5, 4096);
    ASSERT_EQ(received.size(), nSenders * MESSAGES * 5) << "device " << d;
    int anNext[2] = {0, 0};
    for (size_t i = 0; i < received.size(); i += 5) {
      ASSERT_EQ(received[i], 0xF0) << "device " << d << ", byte " << i;
      ASSERT_EQ(received[i + 1], d);
      const int s = received[i + 2];
      ASSERT_LT(s, int(nSenders));
      EXPECT_EQ(received[i + 3], anNext[s]++);
      ASSERT_EQ(received[i + 4], 0xF7);
    }
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int d = 0; d < DEVICES; ++d) {
    EXPECT_EQ(anMostOpen[d], 1) << "device " << d;
    EXPECT_LE(anMostInOpen[d], 1) << "device " << d;
  }
}

} // namespace
