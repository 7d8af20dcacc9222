// The update object on its own, on the virtual backend and the simulated
// Korvex: the events of each way an update ends, each step taking only the
// reply it waits for, and the time limits.
#include "engine/korvex_update.h"
#include "platform/virtual/virtual_midi.h"
#include "res/texts.h"
#include "sim/virtual_korvex.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t BOUND_MS = 20000; // generous bound for what should happen
constexpr uint32_t LIMIT_MS = 300;   // a shortened limit, for the time-out rows
constexpr int BLOCKS = 36;

UpdateTiming Timing(uint32_t nReplyTimeoutMs = BOUND_MS) {
  UpdateTiming timing;
  timing.nReplyTimeoutMs = nReplyTimeoutMs;
  timing.nBlockPauseMs = 0;
  timing.nPollPeriodMs = 5;
  return timing;
}

const Bytes IDENTITY_REPLY = HexBytes("F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 F7");
const Bytes STRAY_DATA_BLOCK = HexBytes("F0 52 00 53 02 00 00 28 00 00 01 00 00 00 00 00 00 00 F7");

// The simulated Korvex, which also sends an extra message (a second device
// on the chain, an echo) nDelayMs after it receives the nth message whose
// command byte is byTrigger (an identity request: 0x01 at [4] as well).
class CEchoingKorvex : public CVirtualKorvex {
public:
  CEchoingKorvex(CVirtualMidiBackend& backend, int nDevice, const CKorvexSimOptions& options)
      : CVirtualKorvex(backend, nDevice, options), m_backend(backend), m_nDevice(nDevice) {}

  void Echo(uint8_t byTrigger, int nTh, Bytes message, uint32_t nDelayMs) {
    m_byTrigger = byTrigger;
    m_nTh = nTh;
    m_message = std::move(message);
    m_nDelayMs = nDelayMs;
  }

  // The extra message goes first: the line delivers in order, and the
  // device's own answer is slower.
  void OnLongMsg(const uint8_t* pData, uint32_t nCount) override {
    if (!m_message.empty() && nCount > 4 && pData[4] == m_byTrigger && m_nSeen++ == m_nTh)
      m_backend.Transmit(m_nDevice, m_message, m_nDelayMs);
    CVirtualKorvex::OnLongMsg(pData, nCount);
  }

private:
  CVirtualMidiBackend& m_backend;
  const int m_nDevice;
  uint8_t m_byTrigger = 0;
  int m_nTh = 0;
  int m_nSeen = 0;
  Bytes m_message;
  uint32_t m_nDelayMs = 0;
};

// The virtual backend with one fault more: the first send of a message that
// begins with a given prefix takes no byte for the stall limit, then fails,
// as the stream backend's send to a device that stopped reading does.
class CStallingBackend : public CVirtualMidiBackend {
public:
  void StallFirst(Bytes prefix, uint32_t nStallMs) {
    m_prefix = std::move(prefix);
    m_nStallMs = nStallMs;
  }
  // When the stalled send began; the epoch while none has.
  Clock::time_point StallStart() const { return m_stallStart; }

  int OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) override {
    if (m_prefix.empty() || pHeader->nBufferLength < m_prefix.size() ||
        !std::equal(m_prefix.begin(), m_prefix.end(), pHeader->pData))
      return CVirtualMidiBackend::OutLongMsg(hMidiOut, pHeader);
    m_prefix.clear();
    m_stallStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(m_nStallMs));
    return MIDI_STALLED;
  }

private:
  // Sends come one at a time, under the update's send lock.
  Bytes m_prefix;
  uint32_t m_nStallMs = 0;
  Clock::time_point m_stallStart;
};

// Records every event and every message on the wire.
class CRecorder : public CUpdateObserver {
public:
  void OnUpdateEvent(const CUpdateEvent& event) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(event);
  }
  void OnWireMessage(const CWireMessage& message) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_wire.push_back({message.bSent, Bytes(message.pData, message.pData + message.nCount)});
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> names;
    for (const CUpdateEvent& event : m_events)
      names.push_back(UpdateEventName(event.kind));
    return names;
  }
  struct CWire {
    bool bSent;
    Bytes bytes;
  };
  std::mutex m_lock;
  std::vector<CUpdateEvent> m_events;
  std::vector<CWire> m_wire;
};

class EngineTest : public ::testing::Test {
protected:
  void Open(const CKorvexSimOptions& options = {}, const UpdateTiming& timing = Timing()) {
    m_nDevice = m_backend.AddDevice("Korvex", "Korvex");
    m_pKorvex = std::make_unique<CEchoingKorvex>(m_backend, m_nDevice, options);
    m_pUpdate = std::make_unique<CKorvexUpdate>(m_backend, CFirmwareImage::Embedded(), timing);
    m_pUpdate->AddObserver(&m_recorder);
    m_pUpdate->SetOutputDevice(m_nDevice);
    ASSERT_TRUE(m_pUpdate->OpenInput(m_nDevice));
  }
  CUpdateEvent Run() {
    m_pUpdate->StartDispatcher();
    m_pUpdate->PrepareRun();
    return m_pUpdate->Run();
  }
  void TearDown() override {
    if (m_pUpdate)
      m_pUpdate->CloseInput();
    m_pUpdate.reset();
  }
  bool FlashIsTheImage() {
    const uint8_t* pImage = CFirmwareImage::Embedded()->Bytes();
    return m_pKorvex->Sim().Flash() == std::vector<uint8_t>(pImage, pImage + IMAGE_SIZE);
  }

  CStallingBackend m_backend;
  int m_nDevice = -1;
  std::unique_ptr<CEchoingKorvex> m_pKorvex;
  CRecorder m_recorder;
  std::unique_ptr<CKorvexUpdate> m_pUpdate;
};

std::vector<std::string> Names(std::initializer_list<const char*> names) {
  return std::vector<std::string>(names.begin(), names.end());
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// nBlocks blocks sent and acknowledged at their first send.
std::vector<std::string> Acknowledged(int nBlocks) {
  std::vector<std::string> names;
  for (int i = 0; i < nBlocks; ++i)
    names = names + Names({"block-sent", "block-acknowledged"});
  return names;
}
const std::vector<std::string> UP_TO_ERASE = Names({"identified", "erasing", "erase-answered"});

// Each way an update ends: the events in order and what the last one says.
struct EndCase {
  const char* pszName;
  CKorvexSimOptions options;
  uint32_t nLimitMs;
  int nOutput; // 0: the Korvex's output, -1: none
  // The device refuses to identify itself: its identity request is
  // answered with a reply of status 5 instead.
  bool bRefusesIdentity;
  std::vector<std::string> events;
  SequenceStep step;
  UpdateCause cause;
  int nTextId;
  int nBlocksAcknowledged;
  DeviceLeft left;
};

CKorvexSimOptions With(void (*fnChange)(CKorvexSimOptions&)) {
  CKorvexSimOptions options;
  fnChange(options);
  return options;
}

std::vector<std::string> SevenRefusals() {
  std::vector<std::string> names = UP_TO_ERASE;
  for (int i = 0; i < MAX_BLOCK_SENDS; ++i)
    names = names + Names({"block-sent", "block-refused"});
  return names + Names({"failed"});
}

const EndCase END_CASES[] = {
    {"CantOpenOut", {}, BOUND_MS, -1, false, Names({"failed"}), SequenceStep::Identifying,
     UpdateCause::CantOpenOut, IDS_CANT_OPEN_MIDI_OUT, 0, DeviceLeft::Untouched},
    {"IdentitySilence", With([](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_IDENTITY] = true; }),
     LIMIT_MS, 0, false, Names({"failed"}), SequenceStep::Identifying, UpdateCause::NoReply,
     IDS_TIMEOUT1, 0, DeviceLeft::Untouched},
    {"IdentityRefused", With([](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_IDENTITY] = true; }),
     BOUND_MS, 0, true, Names({"failed"}), SequenceStep::Identifying, UpdateCause::Refused,
     IDS_ILLEGAL_DEVICE, 0, DeviceLeft::Untouched},
    {"IllegalModel", With([](CKorvexSimOptions& o) { o.m_byModel = 0x54; }), BOUND_MS, 0, false,
     Names({"identified", "failed"}), SequenceStep::Identifying, UpdateCause::IllegalModel,
     IDS_ILLEGAL_DEVICE, 0, DeviceLeft::Untouched},
    {"NotUpdateMode", With([](CKorvexSimOptions& o) { o.m_bVersionUpMode = false; }), BOUND_MS, 0,
     false, UP_TO_ERASE + Names({"failed"}), SequenceStep::Erasing, UpdateCause::NotUpdateMode,
     IDS_SET_VERSIONUP_MODE, 0, DeviceLeft::EraseSent},
    {"BlockSilence", With([](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_BLOCK] = true; }),
     LIMIT_MS, 0, false, UP_TO_ERASE + Names({"block-sent", "failed"}), SequenceStep::Transferring,
     UpdateCause::NoReply, IDS_TIMEOUT2, 0, DeviceLeft::EraseSent},
    {"SilentFromTheFifthBlock", With([](CKorvexSimOptions& o) { o.m_nSilentFrom = 2 + 4; }),
     LIMIT_MS, 0, false, UP_TO_ERASE + Acknowledged(4) + Names({"block-sent", "failed"}),
     SequenceStep::Transferring, UpdateCause::NoReply, IDS_TIMEOUT2, 4, DeviceLeft::PartlyWritten},
    {"SeventhRefusal", With([](CKorvexSimOptions& o) { o.m_refuse = {0xA0000, MAX_BLOCK_SENDS}; }),
     BOUND_MS, 0, false, SevenRefusals(), SequenceStep::Transferring, UpdateCause::TooManyRefusals,
     IDS_TRANSFER_ERROR, 0, DeviceLeft::EraseSent},
    {"FinishSilence", With([](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_FINISH] = true; }),
     LIMIT_MS, 0, false, UP_TO_ERASE + Acknowledged(BLOCKS) + Names({"finishing", "failed"}),
     SequenceStep::Finishing, UpdateCause::NoReply, IDS_TRANSFER_ERROR, BLOCKS,
     DeviceLeft::PartlyWritten},
    {"FinishRefused", With([](CKorvexSimOptions& o) { o.m_byFinishStatus = 4; }), BOUND_MS, 0,
     false, UP_TO_ERASE + Acknowledged(BLOCKS) + Names({"finishing", "failed"}),
     SequenceStep::Finishing, UpdateCause::Refused, IDS_TRANSFER_ERROR, BLOCKS,
     DeviceLeft::PartlyWritten},
    {"Completed", {}, BOUND_MS, 0, false,
     UP_TO_ERASE + Acknowledged(BLOCKS) + Names({"finishing", "completed"}),
     SequenceStep::Finishing, UpdateCause::None, 0, BLOCKS, DeviceLeft::Updated},
};

class EngineEndTest : public EngineTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EngineEndTest, TellsEachStepAndWhatWasLeft) {
  const EndCase& c = GetParam();
  Open(c.options, Timing(c.nLimitMs));
  if (c.nOutput < 0)
    m_pUpdate->SetOutputDevice(-1);
  if (c.bRefusesIdentity)
    m_pKorvex->Echo(0x01, 0, HexBytes("F0 52 00 53 00 05 F7"), 0);
  const CUpdateEvent end = Run();
  EXPECT_EQ(m_recorder.Names(), c.events);
  EXPECT_EQ(UpdateEventName(end.kind), c.events.back());
  EXPECT_EQ(end.step, c.step);
  EXPECT_EQ(end.cause, c.cause);
  EXPECT_EQ(end.nTextId, c.nTextId);
  EXPECT_EQ(end.nBlocksAcknowledged, c.nBlocksAcknowledged);
  EXPECT_EQ(DeviceLeftName(end.left), std::string(DeviceLeftName(c.left)));
  if (c.left == DeviceLeft::Updated) {
    EXPECT_TRUE(FlashIsTheImage());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, EngineEndTest, ::testing::ValuesIn(END_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

// A device that takes no byte of a step's message: the send fails at its
// stall limit, which is the reply limit, and the step fails with it as
// having had no reply, not one more limit later.
struct StallCase {
  const char* pszName;
  const char* pszPrefix;
  SequenceStep step;
  int nTextId;
};

const StallCase STALL_CASES[] = {
    {"IdentityRequest", "F0 7E 00 06 01", SequenceStep::Identifying, IDS_TIMEOUT1},
    {"Block", "F0 52 00 53 02", SequenceStep::Transferring, IDS_TIMEOUT2},
    {"Finish", "F0 52 00 53 04", SequenceStep::Finishing, IDS_TRANSFER_ERROR},
};

void PrintTo(const StallCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class EngineStallTest : public EngineTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(EngineStallTest, StepKeepsToOneLimit) {
  const StallCase& c = GetParam();
  // Long enough that the machine's own delays stay well within one more.
  constexpr uint32_t LIMIT = 1500;
  Open({}, Timing(LIMIT));
  m_backend.StallFirst(HexBytes(c.pszPrefix), LIMIT);
  const CUpdateEvent end = Run();
  const Clock::time_point ended = Clock::now();
  EXPECT_EQ(end.kind, UpdateEventKind::Failed);
  EXPECT_EQ(end.step, c.step);
  EXPECT_EQ(end.cause, UpdateCause::NoReply);
  EXPECT_EQ(end.nTextId, c.nTextId);
  ASSERT_NE(m_backend.StallStart(), Clock::time_point());
  EXPECT_LT(ended - m_backend.StallStart(), std::chrono::milliseconds(2 * LIMIT));
}

INSTANTIATE_TEST_SUITE_P(Steps, EngineStallTest, ::testing::ValuesIn(STALL_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(EngineTest, BlockEventsCarryTheirBlockAddressLengthAndSend) {
  CKorvexSimOptions options;
  options.m_refuse = {0xA2400, 2}; // the second block is refused twice
  Open(options);
  ASSERT_EQ(Run().kind, UpdateEventKind::Completed);
  std::vector<CUpdateEvent> sent;
  for (const CUpdateEvent& event : m_recorder.m_events)
    if (event.kind == UpdateEventKind::BlockSent)
      sent.push_back(event);
  ASSERT_EQ(sent.size(), size_t(BLOCKS + 2));
  EXPECT_EQ(sent[0].nAddress, 0xA0000u);
  EXPECT_EQ(sent[3].nBlock, 1);
  EXPECT_EQ(sent[3].nSend, 3);
  EXPECT_EQ(sent[3].nAddress, 0xA2400u);
  EXPECT_EQ(sent.back().nBlock, BLOCKS - 1);
  EXPECT_EQ(sent.back().nLength, 5120);
  EXPECT_EQ(sent.back().nOffset, 322560);
  const CUpdateEvent& identified = m_recorder.m_events.front();
  EXPECT_EQ(identified.byModel, 0x53);
  EXPECT_TRUE(identified.bAccepted);
  EXPECT_EQ(Bytes(identified.identity.abyBytes, identified.identity.abyBytes + identified.identity.nLength),
            IDENTITY_REPLY);
}

TEST_F(EngineTest, ANoAtTheEraseGateLeavesTheDeviceUntouched) {
  Open();
  m_pUpdate->SetEraseGate([] { return false; });
  const CUpdateEvent end = Run();
  EXPECT_EQ(m_recorder.Names(), Names({"identified", "waiting-for-yes", "stopped"}));
  EXPECT_EQ(end.cause, UpdateCause::Declined);
  EXPECT_EQ(end.left, DeviceLeft::Untouched);
  EXPECT_EQ(m_pKorvex->Sim().Received().size(), 1u); // the identity request alone
}

TEST_F(EngineTest, AStopDuringTheEraseEndsWithoutAFailure) {
  CKorvexSimOptions options;
  options.m_abSilent[SIM_MSG_ERASE] = true; // the erase wait has no limit
  Open(options);
  // Stopped (as the window closing) once the erase has reached the device.
  std::thread stopper;
  m_pUpdate->SetEraseGate([&] {
    stopper = std::thread([this] {
      for (int i = 0; i < 2000 && m_pKorvex->Sim().Received().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      m_pUpdate->Stop();
    });
    return true;
  });
  const CUpdateEvent end = Run();
  stopper.join();
  EXPECT_EQ(m_recorder.Names(), Names({"identified", "waiting-for-yes", "erasing", "stopped"}));
  EXPECT_EQ(end.cause, UpdateCause::Closed);
  EXPECT_EQ(end.left, DeviceLeft::EraseSent);
}

// A message that no step awaits, sent by a second device on the chain or an
// echo while a step waits for its own reply: the update goes on only with
// the step's own answer, stop and wait, and ends with the flash exact.
struct StaleCase {
  const char* pszName;
  uint8_t byTrigger; // the byte [4] after which it comes (0x01: the identity
  int nTh;           // request first, the erase second), the nth such message
  uint32_t nStrayMs; // when it comes
  SimMsgKind slow;   // the answer that takes its time, and how long
  uint32_t nSlowMs;
  Bytes message;
};

const StaleCase STALE_CASES[] = {
    {"SecondIdentityReply", 0x01, 0, 0, SIM_MSG_ERASE, 300, IDENTITY_REPLY},
    {"IdentityReplyDuringTheErase", CMD_ERASE, 1, 300, SIM_MSG_ERASE, 600, IDENTITY_REPLY},
    {"DataBlockDuringTheErase", CMD_ERASE, 1, 300, SIM_MSG_ERASE, 600, STRAY_DATA_BLOCK},
    {"IdentityReplyDuringABlock", CMD_DATA_BLOCK, 4, 20, SIM_MSG_BLOCK, 40, IDENTITY_REPLY},
    {"IdentityReplyDuringTheFinish", CMD_FINISH, 0, 300, SIM_MSG_FINISH, 600, IDENTITY_REPLY},
};

class EngineStaleTest : public EngineTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(EngineStaleTest, IsIgnored) {
  const StaleCase& c = GetParam();
  CKorvexSimOptions options;
  // The stray message comes while the step's own answer is on its way.
  options.m_anDelayMs[c.slow] = c.nSlowMs;
  Open(options);
  m_pKorvex->Echo(c.byTrigger, c.nTh, c.message, c.nStrayMs);
  const CUpdateEvent end = Run();
  EXPECT_EQ(end.kind, UpdateEventKind::Completed);
  EXPECT_TRUE(FlashIsTheImage());
  // Stop and wait: the sequence's nth message (the identity request 0, the
  // erase 1, the blocks, the finish 38) goes out only after the answers to
  // those before it: one identity reply for the erase, and a reply more
  // for each message after it.
  std::lock_guard<std::mutex> lock(m_recorder.m_lock);
  int nSent = 0, nIdentityReplies = 0, nReplies = 0;
  for (const CRecorder::CWire& wire : m_recorder.m_wire) {
    const Bytes& m = wire.bytes;
    if (!wire.bSent) {
      nIdentityReplies += m.size() > 4 && m[1] == 0x7E && m[4] == 0x02;
      nReplies += m.size() > 4 && m[1] == 0x52 && m[4] == CMD_REPLY;
      continue;
    }
    if (nSent >= 1) {
      EXPECT_GE(nIdentityReplies, 1) << "message " << nSent;
    }
    if (nSent >= 2) {
      EXPECT_GE(nReplies, nSent - 1) << "message " << nSent << " went out before its answer";
    }
    ++nSent;
  }
  EXPECT_EQ(nSent, 2 + BLOCKS + 1);
  EXPECT_EQ(nReplies, 1 + BLOCKS + 1) << "the update ended before the finish's reply";
}

INSTANTIATE_TEST_SUITE_P(Steps, EngineStaleTest, ::testing::ValuesIn(STALE_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

// A reply that has arrived when the limit passes is an answer: the dispatcher
// is not running here, so only the look before the time-out finds it.
TEST_F(EngineTest, AReplyQueuedBeforeTheDeadlineIsAnAnswer) {
  Open({}, Timing(LIMIT_MS));
  EXPECT_EQ(m_pUpdate->IdentifyDevice(LIMIT_MS), CKorvexUpdate::IdentifyResult::Identified);
}

// The limit counts from the last restart: a process that was stopped does
// not count its stopped time.
TEST_F(EngineTest, RestartingTheLimitCountsItFromNow) {
  constexpr uint32_t LIMIT = 2000;
  CKorvexSimOptions options;
  options.m_abSilent[SIM_MSG_IDENTITY] = true;
  Open(options, Timing(LIMIT));
  m_pUpdate->StartDispatcher();
  Clock::time_point ended;
  std::atomic<bool> bEnded{false};
  CKorvexUpdate::IdentifyResult result = CKorvexUpdate::IdentifyResult::Identified;
  std::thread waiter([&] {
    result = m_pUpdate->IdentifyDevice(LIMIT);
    ended = Clock::now();
    bEnded = true;
  });
  for (int i = 0; i < 2000 && m_pKorvex->Sim().Received().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Clock::time_point restarted = Clock::now();
  m_pUpdate->RestartTimeLimit();
  const bool bEndedBefore = bEnded;
  waiter.join();
  if (bEndedBefore)
    GTEST_SKIP() << "the machine took longer than the limit to come to the restart";
  EXPECT_EQ(result, CKorvexUpdate::IdentifyResult::TimedOut);
  EXPECT_GE(ended - restarted, std::chrono::milliseconds(LIMIT));
}

} // namespace
