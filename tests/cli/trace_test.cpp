// What korvex-update tells of the wire: the trace, lines as the messages go
// out and come in, failed sends with their reasons, and which message
// failed.
#include "protocol/firmware_image.h"
#include "protocol/update_sequence.h"
#include "tests/support/bytes.h"
#include "tests/support/hub_rig.h"
#include "tests/support/temp_dir.h"
#include "tools/korvex-update/device_run.h"
#include "tools/korvex-update/trace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t BOUND_MS = 20000;

// Answers every message before its send has returned, as a fast device on
// a fast line can.
class CInstantDevice : public CVirtualDeviceModel {
public:
  explicit CInstantDevice(CVirtualMidiBackend& backend) : m_backend(backend) {}
  void OnLongMsg(const uint8_t*, uint32_t) override {
    ++m_nReceived;
    m_backend.Transmit(m_nDevice, HexBytes("F0 52 00 53 00 00 F7"));
    m_backend.Flush(BOUND_MS);
  }
  CVirtualMidiBackend& m_backend;
  int m_nDevice = -1;
  std::atomic<int> m_nReceived{0};
};

// A trace's lines without their time stamps.
std::vector<std::string> UntimedLines(const std::string& strTrace) {
  std::istringstream trace(strTrace);
  std::vector<std::string> lines;
  for (std::string strLine; std::getline(trace, strLine);)
    lines.push_back(strLine.substr(strLine.find(' ') + 1));
  return lines;
}

class TraceTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_device.m_nDevice = m_backend.AddDevice(RIG_DEVICE_NAME, RIG_DEVICE_NAME);
    m_backend.Attach(m_device.m_nDevice, &m_device);
    std::string strError;
    ASSERT_TRUE(m_trace.OpenTrace(m_strTrace, m_output, strError)) << strError;
    ASSERT_TRUE(m_trace.StartTrace());
    CPortInfo port;
    port.nId = m_device.m_nDevice;
    m_pRun = std::make_unique<CDeviceRun>(m_backend, CFirmwareImage::Embedded(), ShortTiming(),
                                          port, port);
    m_pRun->AddObserver(&m_trace);
    ASSERT_TRUE(m_pRun->Open());
  }
  void TearDown() override {
    m_pRun.reset();
    m_backend.Attach(m_device.m_nDevice, nullptr);
  }
  CKorvexUpdate& Update() { return m_pRun->Update(); }

  // The trace's lines without their time stamps, once written.
  std::vector<std::string> TraceLines() {
    // What came back is traced as it is read.
    Update().PollInbound();
    uint64_t nLost = 0;
    EXPECT_TRUE(m_trace.EndTrace(BOUND_MS, BOUND_MS, nLost));
    return UntimedLines(ReadWholeFile(m_strTrace));
  }

  CTempDir m_dir;
  std::string m_strTrace = m_dir.Path("trace.txt");
  CVirtualMidiBackend m_backend;
  CInstantDevice m_device{m_backend};
  COutputWriter m_output;
  CTrace m_trace;
  std::unique_ptr<CDeviceRun> m_pRun;
};

TEST_F(TraceTest, MessageIsTracedBeforeTheReplyItGets) {
  Update().SendErase();
  EXPECT_EQ(TraceLines(),
            (std::vector<std::string>{"OUT F0 52 00 53 01 F7", "IN F0 52 00 53 00 00 F7"}));
  EXPECT_EQ(m_pRun->Account().strFailedSend, "");
}

TEST_F(TraceTest, FailedSendIsTracedWithItsReasonAndNamed) {
  m_backend.Fail(MidiStep::OutLongMsg);
  Update().SendBlock(int32_t(FLASH_BASE) + 2 * BLOCK_LENGTH, BLOCK_LENGTH);
  m_backend.Fail(MidiStep::OutOpen);
  Update().SendFinish();
  const std::vector<std::string> lines = TraceLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 19), "OUT F0 52 00 53 02 ");
  EXPECT_EQ(lines[1], "FAILED the driver failed");
  EXPECT_EQ(lines[2], "FAILED opening the MIDI OUT port: the driver failed");
  // The first failure is the one that counts.
  m_backend.Fail(MidiStep::OutLongMsg);
  Update().SendErase();
  EXPECT_EQ(m_pRun->Account().strFailedSend,
            "sending block 3 of 36 at 0xA4800 failed: the driver failed");
}

// A trace into a fifo that is full before anything is traced, read only
// when the test reads it.
class HeldTraceTest : public TraceTest {
protected:
  void SetUp() override {
    m_strTrace = m_dir.Path("trace.fifo");
    ASSERT_EQ(mkfifo(m_strTrace.c_str(), 0600), 0);
    m_fdRead = open(m_strTrace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(m_fdRead, 0);
    const int fdFill = open(m_strTrace.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fdFill, 0);
    const std::string strFill(4096, 'x');
    while (write(fdFill, strFill.data(), strFill.size()) > 0) {
    }
    close(fdFill);
    TraceTest::SetUp();
  }
  void TearDown() override {
    TraceTest::TearDown();
    close(m_fdRead);
  }
  // What the trace gives after the fill, read until a whole line holding
  // strText has come (or nothing came for the bound).
  std::string ReadUntil(const std::string& strText) {
    std::string strRead;
    char szBuffer[4096];
    for (size_t nAt; (nAt = strRead.find(strText)) == std::string::npos ||
                     strRead.find('\n', nAt) == std::string::npos;) {
      pollfd pfd{m_fdRead, POLLIN, 0};
      if (poll(&pfd, 1, int(BOUND_MS)) <= 0)
        break;
      const ssize_t n = read(m_fdRead, szBuffer, sizeof szBuffer);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        break;
      if (n > 0)
        strRead.append(szBuffer, size_t(n));
    }
    return strRead.substr(std::min(strRead.size(), strRead.find_first_not_of('x')));
  }

  int m_fdRead = -1;
};

// A message that waits for its line as the run is stopped stays back: the
// line after its own says so, the trace has not failed, and the trace's end
// waits until every line is written.
TEST_F(HeldTraceTest, MessageHeldBackAsTheRunStopsIsTracedAsNotSent) {
  m_trace.StopWaiting();
  Update().SendIdentityRequest();
  std::string strTrace;
  std::thread reader([&] { strTrace = ReadUntil(" FAILED "); });
  uint64_t nLost = 0;
  EXPECT_TRUE(m_trace.EndTrace(BOUND_MS, BOUND_MS, nLost));
  reader.join();
  EXPECT_EQ(UntimedLines(strTrace),
            (std::vector<std::string>{"OUT F0 7E 00 06 01 F7",
                                      "FAILED not sent: the update was stopped"}));
  EXPECT_EQ(m_trace.TraceError(), "");
  EXPECT_EQ(m_device.m_nReceived, 0);
}

TEST(DescribeMessage, NamesEachMessageOfTheUpdate) {
  struct Case {
    const char* pszHex;
    const char* pszName;
  };
  const Case CASES[] = {
      {"F0 7E 00 06 01 F7", "the identity request"},
      {"F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 F7", "the identity reply"},
      {"F0 52 00 53 01 F7", "the erase"},
      {"F0 52 00 53 04 F7", "the finish"},
      {"F0 52 00 53 00 00 F7", "a reply"},
      {"F0 52 00 53 02 00 00 28 00 00 00 48", "block 1 of 36 at 0xA0000"},
      {"F0 52 00 53 02 00 58 3B 00 00 00 28", "block 36 of 36 at 0xEEC00"},
      {"F0 52 00 53 02 00 02 28 00 00 00 48", "the data block at 0xA0100"},
      {"F0 43 10 F7", "a SysEx message"},
      {"90 3C 40", "a short message"},
  };
  for (const Case& c : CASES) {
    const Bytes bytes = HexBytes(c.pszHex);
    EXPECT_EQ(DescribeMessage(bytes.data(), bytes.size()), c.pszName) << c.pszHex;
  }
}

} // namespace
