// The update sequence end to end: the hub with a scripted window, talking
// through the virtual backend to the simulated Korvex (or to a scripted peer
// where the simulator cannot say what a row needs).
#include "app/firmware_choice.h"
#include "app/vantor_updator_dlg.h"
#include "platform/virtual/virtual_midi.h"
#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "res/texts.h"
#include "sim/virtual_korvex.h"
#include "tests/support/bytes.h"
#include "tests/support/hub_rig.h"
#include "tests/support/recording_device.h"
#include "tests/support/scripted_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BOUND_MS = 20000;       // generous bound for anything that should happen
constexpr uint32_t TIME_LIMIT_MS = 1000;   // shortened reply limit, for the time-out rows
constexpr char PORT_NAME[] = "USB Audio Device";

UpdateTiming Timing(uint32_t nReplyTimeoutMs = BOUND_MS, uint32_t nPauseMs = 0) {
  UpdateTiming timing;
  timing.nReplyTimeoutMs = nReplyTimeoutMs;
  timing.nBlockPauseMs = nPauseMs;
  timing.nPollPeriodMs = 2;
  return timing;
}

const int FOUR_CONTROLS[] = {IDC_MIDI_IN, IDC_MIDI_OUT, IDOK, IDC_RESCAN};

bool Idle(const CScriptedWindow::State& s) {
  for (int nId : FOUR_CONTROLS)
    if (!s.IsEnabled(nId))
      return false;
  return true;
}

std::string TransmitText(int nOffset) {
  char sz[64];
  std::snprintf(sz, sizeof sz, TEXT_DATA_TRANSMIT, nOffset, static_cast<int>(IMAGE_SIZE));
  return sz;
}

uint8_t Command(const Bytes& message) { return message.size() > 4 ? message[4] : 0xFF; }
uint32_t Address(const Bytes& m) { return Read7BitField(&m[5], 5); }
uint32_t Length(const Bytes& m) { return Read7BitField(&m[10], 2); }
bool IsBlock(const Bytes& m) { return m.size() >= 12 && m[1] == MANUFACTURER_ID && Command(m) == CMD_DATA_BLOCK; }

class UpdateTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_nDevice = m_backend.AddDevice(PORT_NAME, PORT_NAME);
  }

  void TearDown() override { Close(); }

  // The hub on the simulated Korvex, initialised as the window opens.
  void OpenWithSim(const CKorvexSimOptions& options = {}, const UpdateTiming& timing = Timing()) {
    m_pKorvex = std::make_unique<CVirtualKorvex>(m_backend, m_nDevice, options);
    Open(timing);
  }
  // The hub on a scripted peer that the test answers by hand.
  void OpenWithPeer(const UpdateTiming& timing = Timing()) {
    m_pPeer = std::make_unique<CRecordingDevice>(m_backend, m_nDevice);
    Open(timing);
  }
  void Open(const UpdateTiming& timing) {
    m_pDlg = std::make_unique<CVantorUpdatorDlg>(m_backend, m_window, 1, timing);
    m_pDlg->OnInitDialog();
  }
  // As the window closing: the window goes, then the hub.
  void Close() {
    if (!m_pDlg)
      return;
    m_window.MarkGone();
    m_pDlg->OnDestroy();
    m_pDlg.reset();
  }

  // Presses Execute and waits for the worker to end; nBoundMs only guards
  // against a hang.
  void Execute(uint32_t nBoundMs = BOUND_MS) {
    m_pDlg->OnExecute();
    ASSERT_TRUE(m_pDlg->WaitForWorker(nBoundMs));
  }

  CKorvexSim& Sim() { return m_pKorvex->Sim(); }
  CScriptedWindow::State State() const { return m_window.Snapshot(); }

  CVirtualMidiBackend m_backend;
  int m_nDevice = -1;
  std::unique_ptr<CVirtualKorvex> m_pKorvex;
  std::unique_ptr<CRecordingDevice> m_pPeer;
  CScriptedWindow m_window;
  std::unique_ptr<CVantorUpdatorDlg> m_pDlg;
};

// Polls a condition that the window does not see (the simulator's state),
// bounded; the scripted window's WaitFor wakes only on window calls.
template <class F> bool Eventually(F condition) {
  CEvent never;
  for (int i = 0; i < 2000; ++i) {
    if (condition())
      return true;
    never.Wait(10);
  }
  return condition();
}

// The dispatcher runs as soon as a message has arrived. With a poll period
// that does not end during the test, the arrivals alone carry a whole
// update; paced, the identity reply waits for the period and the request
// times out.
constexpr uint32_t LONG_PERIOD_MS = 60000;

TEST_F(UpdateTest, RepliesAreDispatchedOnArrival) {
  UpdateTiming timing = Timing();
  timing.nPollPeriodMs = LONG_PERIOD_MS;
  OpenWithSim({}, timing);
  Execute();
  EXPECT_TRUE(State().errorBoxes.empty());
  EXPECT_EQ(State().Text(IDC_STATUS), TEXT_UPDATE_COMPLETED);
  EXPECT_TRUE(Sim().IsFinished());
}

TEST_F(UpdateTest, PacedRepliesWaitForThePeriod) {
  UpdateTiming timing = Timing(TIME_LIMIT_MS);
  timing.nPollPeriodMs = LONG_PERIOD_MS;
  timing.bPaced = true;
  OpenWithSim({}, timing);
  Execute();
  EXPECT_EQ(State().errorBoxes, std::vector<std::string>{TEXT_TIMEOUT1});
  EXPECT_EQ(Sim().Received().size(), 1u) << "the device was asked and has answered";
}

TEST_F(UpdateTest, FullUpdateWritesTheImageBlockByBlock) {
  OpenWithSim();
  EXPECT_EQ(State().nRangeUpper, static_cast<int>(IMAGE_SIZE));
  Execute();

  const auto s = State();
  EXPECT_TRUE(s.errorBoxes.empty());
  const std::vector<uint8_t> image(m_pDlg->Firmware()->Bytes(), m_pDlg->Firmware()->Bytes() + IMAGE_SIZE);
  EXPECT_TRUE(Sim().Flash() == image);
  EXPECT_TRUE(Sim().IsFinished());

  // The conversation: identity request, erase, 36 blocks, finish.
  const auto received = Sim().Received();
  ASSERT_EQ(received.size(), 39u);
  EXPECT_EQ(received[0], HexBytes("F0 7E 00 06 01 F7"));
  EXPECT_EQ(received[1], HexBytes("F0 52 00 53 01 F7"));
  for (int i = 0; i < 36; ++i) {
    const Bytes& block = received[2 + i];
    ASSERT_TRUE(IsBlock(block));
    EXPECT_EQ(Address(block), FLASH_BASE + 0x2400u * i);
    EXPECT_EQ(Length(block), i < 35 ? 9216u : 5120u);
  }
  EXPECT_EQ(received[38], HexBytes("F0 52 00 53 04 F7"));

  std::vector<int> expectedPositions;
  for (int i = 1; i <= 35; ++i)
    expectedPositions.push_back(9216 * i);
  expectedPositions.push_back(327680);
  EXPECT_EQ(s.positions, expectedPositions);

  std::vector<std::string> expectedTexts = {TEXT_ERASING, ""};
  for (int i = 0; i < 36; ++i)
    expectedTexts.push_back(TransmitText(9216 * i));
  expectedTexts.push_back(TEXT_UPDATE_COMPLETED);
  EXPECT_EQ(s.texts.at(IDC_STATUS), expectedTexts);
  EXPECT_EQ(expectedTexts[37], "Data transmit  322560 / 327680 ");

  // Completed: Execute stays disabled until Rescan Device.
  EXPECT_FALSE(m_pDlg->m_bRunning);
  EXPECT_FALSE(s.IsEnabled(IDOK));
  EXPECT_TRUE(s.IsEnabled(IDC_MIDI_IN) && s.IsEnabled(IDC_MIDI_OUT) && s.IsEnabled(IDC_RESCAN));
  m_pDlg->OnBnClickedRescan();
  EXPECT_TRUE(State().IsEnabled(IDOK));
  EXPECT_EQ(State().Selection(IDC_MIDI_OUT), 0);
}

// Every byte on the wire of a full update of a fixed image: each message as
// its first bytes (all of a short one), its length and the CRC-32 of all its
// bytes. Any change to what the program sends shows here as one line.
std::string TranscriptLine(const Bytes& message) {
  std::string strLine;
  char sz[48];
  for (size_t i = 0; i < std::min<size_t>(message.size(), 12); ++i) {
    std::snprintf(sz, sizeof sz, i ? " %02X" : "%02X", message[i]);
    strLine += sz;
  }
  if (message.size() > 12) {
    std::snprintf(sz, sizeof sz, " .. %zu bytes, CRC-32 %08X", message.size(),
                  ~Crc32NoFinal(message.data(), static_cast<uint32_t>(message.size())));
    strLine += sz;
  }
  return strLine;
}

const char* const FULL_UPDATE_TRANSCRIPT[] = {
    "F0 7E 00 06 01 F7",
    "F0 52 00 53 01 F7",
    "F0 52 00 53 02 00 00 28 00 00 00 48 .. 10551 bytes, CRC-32 D5AD260C",
    "F0 52 00 53 02 00 48 28 00 00 00 48 .. 10551 bytes, CRC-32 04250E6B",
    "F0 52 00 53 02 00 10 29 00 00 00 48 .. 10551 bytes, CRC-32 A4A76BF3",
    "F0 52 00 53 02 00 58 29 00 00 00 48 .. 10551 bytes, CRC-32 88EBA707",
    "F0 52 00 53 02 00 20 2A 00 00 00 48 .. 10551 bytes, CRC-32 4CA1B44A",
    "F0 52 00 53 02 00 68 2A 00 00 00 48 .. 10551 bytes, CRC-32 90F20FA3",
    "F0 52 00 53 02 00 30 2B 00 00 00 48 .. 10551 bytes, CRC-32 ADD8DC54",
    "F0 52 00 53 02 00 78 2B 00 00 00 48 .. 10551 bytes, CRC-32 7452E5B1",
    "F0 52 00 53 02 00 40 2C 00 00 00 48 .. 10551 bytes, CRC-32 5503E441",
    "F0 52 00 53 02 00 08 2D 00 00 00 48 .. 10551 bytes, CRC-32 21B4CEA2",
    "F0 52 00 53 02 00 50 2D 00 00 00 48 .. 10551 bytes, CRC-32 F18D34AF",
    "F0 52 00 53 02 00 18 2E 00 00 00 48 .. 10551 bytes, CRC-32 D1E8CFBC",
    "F0 52 00 53 02 00 60 2E 00 00 00 48 .. 10551 bytes, CRC-32 875C1525",
    "F0 52 00 53 02 00 28 2F 00 00 00 48 .. 10551 bytes, CRC-32 B1F25F47",
    "F0 52 00 53 02 00 70 2F 00 00 00 48 .. 10551 bytes, CRC-32 8CDA488A",
    "F0 52 00 53 02 00 38 30 00 00 00 48 .. 10551 bytes, CRC-32 035DAD6F",
    "F0 52 00 53 02 00 00 31 00 00 00 48 .. 10551 bytes, CRC-32 ADDC4536",
    "F0 52 00 53 02 00 48 31 00 00 00 48 .. 10551 bytes, CRC-32 6EE69481",
    "F0 52 00 53 02 00 10 32 00 00 00 48 .. 10551 bytes, CRC-32 F0B51383",
    "F0 52 00 53 02 00 58 32 00 00 00 48 .. 10551 bytes, CRC-32 3654235C",
    "F0 52 00 53 02 00 20 33 00 00 00 48 .. 10551 bytes, CRC-32 921738C9",
    "F0 52 00 53 02 00 68 33 00 00 00 48 .. 10551 bytes, CRC-32 82F03ABB",
    "F0 52 00 53 02 00 30 34 00 00 00 48 .. 10551 bytes, CRC-32 ADF292B3",
    "F0 52 00 53 02 00 78 34 00 00 00 48 .. 10551 bytes, CRC-32 36843C69",
    "F0 52 00 53 02 00 40 35 00 00 00 48 .. 10551 bytes, CRC-32 4BA83EA6",
    "F0 52 00 53 02 00 08 36 00 00 00 48 .. 10551 bytes, CRC-32 C3231AD4",
    "F0 52 00 53 02 00 50 36 00 00 00 48 .. 10551 bytes, CRC-32 0177A27B",
    "F0 52 00 53 02 00 18 37 00 00 00 48 .. 10551 bytes, CRC-32 CCE6B44C",
    "F0 52 00 53 02 00 60 37 00 00 00 48 .. 10551 bytes, CRC-32 061FFB93",
    "F0 52 00 53 02 00 28 38 00 00 00 48 .. 10551 bytes, CRC-32 6440B20E",
    "F0 52 00 53 02 00 70 38 00 00 00 48 .. 10551 bytes, CRC-32 F7F65D45",
    "F0 52 00 53 02 00 38 39 00 00 00 48 .. 10551 bytes, CRC-32 D28A87F7",
    "F0 52 00 53 02 00 00 3A 00 00 00 48 .. 10551 bytes, CRC-32 997A9A29",
    "F0 52 00 53 02 00 48 3A 00 00 00 48 .. 10551 bytes, CRC-32 38F64FA5",
    "F0 52 00 53 02 00 10 3B 00 00 00 48 .. 10551 bytes, CRC-32 760DF4AA",
    "F0 52 00 53 02 00 58 3B 00 00 00 28 .. 5870 bytes, CRC-32 ACB9C8A9",
    "F0 52 00 53 04 F7",
};

TEST_F(UpdateTest, FullUpdateSendsTheRecordedTranscript) {
  // Not the embedded image, which a build may replace: a fixed one.
  std::vector<uint8_t> image(IMAGE_SIZE);
  for (uint32_t i = 0; i < IMAGE_SIZE; ++i)
    image[i] = static_cast<uint8_t>(i * 131 + (i >> 10));
  OpenWithSim();
  m_pDlg->SetFirmware(std::make_shared<CFirmwareImage>("test", image.data()));
  Execute();
  ASSERT_TRUE(Sim().Flash() == image);

  const auto received = Sim().Received();
  EXPECT_EQ(received.size(), std::size(FULL_UPDATE_TRANSCRIPT));
  for (size_t i = 0; i < std::min(received.size(), std::size(FULL_UPDATE_TRANSCRIPT)); ++i)
    EXPECT_EQ(TranscriptLine(received[i]), FULL_UPDATE_TRANSCRIPT[i]) << "message " << i;
}

// Every way the sequence fails, each leaving the dialog Idle with nothing
// sent after the failing step.
struct SimFailure {
  const char* pszName;
  void (*pfnSetUp)(CKorvexSimOptions&);
  const char* pszText;
  size_t nMessagesSent; // what the device received in all
  bool bShortLimit;
};
// Failures name the case, not its bytes.
void PrintTo(const SimFailure& c, std::ostream* pOut) { *pOut << c.pszName; }


const SimFailure SIM_FAILURES[] = {
    {"IdentitySilence", [](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_IDENTITY] = true; },
     TEXT_TIMEOUT1, 1, true},
    {"OtherModel", [](CKorvexSimOptions& o) { o.m_byModel = 0x54; }, TEXT_ILLEGAL_DEVICE, 1, false},
    {"NotInVersionUpMode", [](CKorvexSimOptions& o) { o.m_bVersionUpMode = false; },
     TEXT_SET_VERSIONUP_MODE, 2, false},
    {"BlockSilence", [](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_BLOCK] = true; },
     TEXT_TIMEOUT2, 3, true},
    {"SeventhRefusal",
     [](CKorvexSimOptions& o) { o.m_refuse = {FLASH_BASE + 0x2400, 7}; }, TEXT_TRANSFER_ERROR,
     2 + 1 + 7, false},
    {"FinishSilence", [](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_FINISH] = true; },
     TEXT_TRANSFER_ERROR, 39, true},
    // A refused finish is a failure, not a completed update.
    {"FinishRefused", [](CKorvexSimOptions& o) { o.m_byFinishStatus = 1; }, TEXT_TRANSFER_ERROR,
     39, false},
};

class UpdateFailureTest : public UpdateTest, public ::testing::WithParamInterface<SimFailure> {};

TEST_P(UpdateFailureTest, ShowsItsTextAndReturnsToIdle) {
  const SimFailure& f = GetParam();
  CKorvexSimOptions options;
  f.pfnSetUp(options);
  OpenWithSim(options, Timing(f.bShortLimit ? TIME_LIMIT_MS : BOUND_MS));
  Execute();

  const auto s = State();
  ASSERT_EQ(s.errorBoxes, std::vector<std::string>{f.pszText});
  EXPECT_TRUE(Idle(s));
  EXPECT_FALSE(m_pDlg->m_bRunning);
  EXPECT_EQ(Sim().Received().size(), f.nMessagesSent);
  EXPECT_FALSE(Sim().IsFinished());
  EXPECT_NE(s.Text(IDC_STATUS), TEXT_UPDATE_COMPLETED);
}

INSTANTIATE_TEST_SUITE_P(Rows, UpdateFailureTest, ::testing::ValuesIn(SIM_FAILURES),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(UpdateTest, ModelCodeNotAcceptedIsKeptForTheDispatcher) {
  CKorvexSimOptions options;
  options.m_byModel = 0x54;
  OpenWithSim(options);
  Execute();
  EXPECT_EQ(m_pDlg->ModelCode(), 0x54);
  // A device of an accepted model then updates in the same process.
  options.m_byModel = 0x53;
  Sim().SetOptions(options);
  Execute();
  EXPECT_EQ(State().Text(IDC_STATUS), TEXT_UPDATE_COMPLETED);
  EXPECT_EQ(m_pDlg->ModelCode(), 0x53);
}

// Rows the simulator cannot play: the test answers as the device.

// A reply that accepts or a data block that reaches the program while it
// identifies is no answer to the identity request (a reply from an update
// that was stopped may still be on its way): it neither identifies the
// device nor ends the wait, which keeps its one time limit.
const Bytes STRAYS[] = {HexBytes("F0 52 00 53 00 00 F7"), HexBytes("F0 52 00 53 02 F7")};

TEST_F(UpdateTest, IdentificationWaitsForAnIdentityReply) {
  OpenWithPeer();
  m_pDlg->OnExecute();
  ASSERT_TRUE(m_pPeer->WaitForMessages(1, BOUND_MS));
  for (const Bytes& stray : STRAYS)
    ASSERT_TRUE(m_pPeer->Send(stray));
  ASSERT_TRUE(m_pPeer->Send(HexBytes("F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 F7")));
  ASSERT_TRUE(m_pPeer->WaitForMessages(2, BOUND_MS));
  EXPECT_EQ(m_pPeer->Messages()[1], HexBytes("F0 52 00 53 01 F7")) << "the erase follows";
  ASSERT_TRUE(m_pPeer->Send(HexBytes("F0 52 00 53 00 0B F7")));
  ASSERT_TRUE(m_pDlg->WaitForWorker(BOUND_MS));
  EXPECT_EQ(State().errorBoxes, std::vector<std::string>{TEXT_SET_VERSIONUP_MODE});
}

TEST_F(UpdateTest, IdentificationWithoutAnIdentityReplyTimesOut) {
  OpenWithPeer(Timing(TIME_LIMIT_MS));
  m_pDlg->OnExecute();
  ASSERT_TRUE(m_pPeer->WaitForMessages(1, BOUND_MS));
  for (const Bytes& stray : STRAYS)
    ASSERT_TRUE(m_pPeer->Send(stray));
  ASSERT_TRUE(m_pDlg->WaitForWorker(BOUND_MS));
  EXPECT_EQ(State().errorBoxes, std::vector<std::string>{TEXT_TIMEOUT1});
  EXPECT_EQ(m_pPeer->Messages().size(), 1u);
}

// A device that answers the identity request with a refusal is no Korvex
// to update, and says so at once: the time limit here would outlast the
// test's bound.
TEST_F(UpdateTest, RefusalOfTheIdentityRequestIsAnIllegalDeviceAtOnce) {
  OpenWithPeer(Timing(10 * BOUND_MS));
  m_pDlg->OnExecute();
  ASSERT_TRUE(m_pPeer->WaitForMessages(1, BOUND_MS));
  ASSERT_TRUE(m_pPeer->Send(STRAYS[0])); // an accepting reply first: ignored
  ASSERT_TRUE(m_pPeer->Send(HexBytes("F0 52 00 53 00 05 F7")));
  ASSERT_TRUE(m_pDlg->WaitForWorker(BOUND_MS));
  EXPECT_EQ(State().errorBoxes, std::vector<std::string>{TEXT_ILLEGAL_DEVICE});
  EXPECT_EQ(m_pDlg->m_nReplyStatus, 5);
  EXPECT_EQ(m_pPeer->Messages().size(), 1u) << "no erase";
  EXPECT_TRUE(Idle(State()));
}

// Closing asks first exactly while the device's flash may be partly
// written: from before the erase goes out until the update has ended, so
// not while a failure's box is up.
struct AskCase {
  const char* pszName;
  void (*pfnSetUp)(CKorvexSimOptions&);
  std::vector<bool> asks; // every change of the question, in order
};
void PrintTo(const AskCase& c, std::ostream* pOut) { *pOut << c.pszName; }

const AskCase ASK_CASES[] = {
    {"Completed", [](CKorvexSimOptions&) {}, {true, false}},
    {"OtherModel", [](CKorvexSimOptions& o) { o.m_byModel = 0x54; }, {}},
    {"NotInVersionUpMode", [](CKorvexSimOptions& o) { o.m_bVersionUpMode = false; },
     {true, false}},
    {"BlockRefusedSevenTimes", [](CKorvexSimOptions& o) { o.m_refuse = {FLASH_BASE, 7}; },
     {true, false}},
};

class UpdateAskTest : public UpdateTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(UpdateAskTest, ClosingAsksFirstFromTheEraseToTheEnd) {
  CKorvexSimOptions options;
  GetParam().pfnSetUp(options);
  OpenWithSim(options);
  m_window.HoldErrorBoxes();
  m_pDlg->OnExecute();
  ASSERT_TRUE(m_window.WaitFor(
      [](const auto& s) {
        return s.nBoxesOpen == 1 || s.Text(IDC_STATUS) == TEXT_UPDATE_COMPLETED;
      },
      BOUND_MS));
  EXPECT_EQ(State().askBeforeClosing, GetParam().asks);
  m_window.HoldErrorBoxes(false);
  ASSERT_TRUE(m_pDlg->WaitForWorker(BOUND_MS));
  EXPECT_EQ(State().askBeforeClosing, GetParam().asks);
}

INSTANTIATE_TEST_SUITE_P(Ends, UpdateAskTest, ::testing::ValuesIn(ASK_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(UpdateTest, ClosingAsksFirstBeforeTheEraseLeaves) {
  CKorvexSimOptions options;
  options.m_abSilent[SIM_MSG_ERASE] = true;
  OpenWithSim(options);
  m_pDlg->OnExecute();
  ASSERT_TRUE(Eventually([&] { return Sim().Received().size() >= 2; }));
  EXPECT_EQ(State().askBeforeClosing, std::vector<bool>{true});
}

// What waits on the input when an update opens it is from before: an
// identity reply still queued there must not identify the device, or the
// device's answer to the new request would stand in for the erase
// acknowledgement. The test runs the dispatcher itself, so it decides
// exactly what is queued when.
TEST(StaleInput, IsDiscardedWhenAnUpdateOpensTheInput) {
  CHubRig rig;
  rig.Prepare();
  CVantorUpdatorDlg& dlg = *rig.m_pDlg;
  const Bytes IDENTITY = HexBytes("F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 F7");
  ASSERT_TRUE(rig.StartInput()); // open, as after an earlier update
  ASSERT_TRUE(rig.Receive(IDENTITY));
  dlg.OnExecute();
  ASSERT_TRUE(rig.m_device.WaitForMessages(1, BOUND_MS));
  dlg.PollInbound(); // nothing left of before: the worker still waits
  ASSERT_TRUE(rig.Receive(IDENTITY));
  dlg.PollInbound();
  ASSERT_TRUE(rig.m_device.WaitForMessages(2, BOUND_MS));
  EXPECT_EQ(rig.m_device.Messages()[1], HexBytes("F0 52 00 53 01 F7"));
  // The device's answer to the erase is the one the worker acts on.
  ASSERT_TRUE(rig.Receive(HexBytes("F0 52 00 53 00 0B F7")));
  dlg.PollInbound();
  ASSERT_TRUE(dlg.WaitForWorker(BOUND_MS));
  EXPECT_EQ(rig.m_window.Snapshot().errorBoxes,
            std::vector<std::string>{TEXT_SET_VERSIONUP_MODE});
  EXPECT_EQ(rig.m_device.Messages().size(), 2u);
}

TEST_F(UpdateTest, EraseRefusedWithAnotherStatusIsATransferError) {
  OpenWithPeer();
  m_pDlg->OnExecute();
  ASSERT_TRUE(m_pPeer->WaitForMessages(1, BOUND_MS));
  ASSERT_TRUE(m_pPeer->Send(HexBytes("F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 F7")));
  ASSERT_TRUE(m_pPeer->WaitForMessages(2, BOUND_MS));
  EXPECT_EQ(m_pPeer->Messages()[1], HexBytes("F0 52 00 53 01 F7"));
  ASSERT_TRUE(m_pPeer->Send(HexBytes("F0 52 00 53 00 01 F7")));
  ASSERT_TRUE(m_pDlg->WaitForWorker(BOUND_MS));
  const auto s = State();
  EXPECT_EQ(s.errorBoxes, std::vector<std::string>{TEXT_TRANSFER_ERROR});
  EXPECT_EQ(s.Text(IDC_STATUS), ""); // emptied after the erase wait
  EXPECT_TRUE(Idle(s));
  EXPECT_EQ(m_pPeer->Messages().size(), 2u);
}

TEST_F(UpdateTest, OutputPortThatCannotOpenFailsAtOnce) {
  OpenWithSim();
  m_pDlg->m_cmbMidiOut.SetCurSel(-1);
  Execute();
  const auto s = State();
  EXPECT_EQ(s.errorBoxes, std::vector<std::string>{TEXT_CANT_OPEN_MIDI_OUT});
  EXPECT_TRUE(Idle(s));
  EXPECT_TRUE(Sim().Received().empty());
}

TEST_F(UpdateTest, InputPortThatCannotOpenChangesNothing) {
  OpenWithSim();
  const auto before = State();
  m_backend.Fail(MidiStep::InOpen);
  m_pDlg->OnExecute();
  const auto s = State();
  EXPECT_EQ(s.errorBoxes, std::vector<std::string>{TEXT_CANT_OPEN_MIDI_IN});
  EXPECT_EQ(s.enableHistory, before.enableHistory); // no control touched
  EXPECT_FALSE(m_pDlg->m_bRunning);
  EXPECT_TRUE(m_pDlg->WaitForWorker(0));
  EXPECT_TRUE(Sim().Received().empty());
}

TEST_F(UpdateTest, ExecuteWhileRunningIsRefused) {
  CKorvexSimOptions options;
  options.m_abSilent[SIM_MSG_ERASE] = true; // the erase wait has no limit
  OpenWithSim(options);
  m_pDlg->OnExecute();
  ASSERT_TRUE(m_window.WaitFor([](const auto& s) { return s.Text(IDC_STATUS) == TEXT_ERASING; },
                               BOUND_MS));
  const auto before = State();
  m_pDlg->OnExecute();
  const auto s = State();
  EXPECT_EQ(s.errorBoxes, std::vector<std::string>{TEXT_IN_PROGRESS});
  EXPECT_EQ(s.enableHistory, before.enableHistory);
  EXPECT_EQ(s.texts, before.texts);
  EXPECT_TRUE(m_pDlg->m_bRunning);
  EXPECT_EQ(Sim().Received().size(), 2u); // no second identity request
}

TEST_F(UpdateTest, BlockRefusedSixTimesIsSentASeventhTime) {
  CKorvexSimOptions options;
  options.m_refuse = {FLASH_BASE + 0x2400, 6};  // block 1: six refusals
  options.m_corrupt = {FLASH_BASE + 0x4800, 6}; // block 2: six corrupted sends
  OpenWithSim(options);
  Execute();
  EXPECT_TRUE(State().errorBoxes.empty());
  EXPECT_EQ(State().Text(IDC_STATUS), TEXT_UPDATE_COMPLETED);
  int nSends[3] = {};
  for (const Bytes& m : Sim().Received())
    if (IsBlock(m) && Address(m) < FLASH_BASE + 3 * 0x2400u)
      ++nSends[(Address(m) - FLASH_BASE) / 0x2400];
  EXPECT_EQ(nSends[0], 1);
  EXPECT_EQ(nSends[1], 7);
  EXPECT_EQ(nSends[2], 7);
  const std::vector<uint8_t> image(m_pDlg->Firmware()->Bytes(), m_pDlg->Firmware()->Bytes() + IMAGE_SIZE);
  EXPECT_TRUE(Sim().Flash() == image);
}

// Closing the window during each wait, and between two waits: the worker
// ends without a box and sends nothing more.
struct CloseCase {
  const char* pszName;
  void (*pfnSetUp)(CKorvexSimOptions&);
  size_t nMessagesBeforeClose;
  uint32_t nPauseMs;
};
// Failures name the case, not its bytes.
void PrintTo(const CloseCase& c, std::ostream* pOut) { *pOut << c.pszName; }


const CloseCase CLOSE_CASES[] = {
    {"IdentificationWait", [](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_IDENTITY] = true; }, 1, 0},
    {"EraseWait", [](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_ERASE] = true; }, 2, 0},
    {"BlockWait", [](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_BLOCK] = true; }, 3, 0},
    {"FinishWait", [](CKorvexSimOptions& o) { o.m_abSilent[SIM_MSG_FINISH] = true; }, 39, 0},
    // The pause after a block: the reply has come, the worker has not read it.
    {"BetweenTwoWaits", [](CKorvexSimOptions&) {}, 3, 400},
};

class UpdateCloseTest : public UpdateTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(UpdateCloseTest, WorkerEndsQuietly) {
  const CloseCase& c = GetParam();
  CKorvexSimOptions options;
  c.pfnSetUp(options);
  OpenWithSim(options, Timing(BOUND_MS, c.nPauseMs));
  m_pDlg->OnExecute();
  ASSERT_TRUE(Eventually([&] { return Sim().Received().size() >= c.nMessagesBeforeClose; }));
  m_window.MarkGone();
  m_pDlg->OnDestroy();
  EXPECT_TRUE(m_pDlg->WaitForWorker(BOUND_MS));
  EXPECT_TRUE(State().errorBoxes.empty());
  EXPECT_EQ(Sim().Received().size(), c.nMessagesBeforeClose);
  m_pDlg.reset(); // nothing hangs
}

INSTANTIATE_TEST_SUITE_P(Waits, UpdateCloseTest, ::testing::ValuesIn(CLOSE_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(UpdateTest, DestroyingTheHubDuringAnUpdateEndsTheWorker) {
  CKorvexSimOptions options;
  options.m_abSilent[SIM_MSG_ERASE] = true;
  OpenWithSim(options);
  m_pDlg->OnExecute();
  ASSERT_TRUE(Eventually([&] { return Sim().Received().size() >= 2; }));
  m_window.MarkGone();
  m_pDlg.reset(); // without OnDestroy: the destructor ends the worker itself
  EXPECT_EQ(Sim().Received().size(), 2u);
}

TEST_F(UpdateTest, ErrorBoxUpWhenTheWindowClosesReturns) {
  CKorvexSimOptions options;
  options.m_bVersionUpMode = false;
  OpenWithSim(options);
  m_window.HoldErrorBoxes();
  m_pDlg->OnExecute();
  ASSERT_TRUE(m_window.WaitFor([](const auto& s) { return s.nBoxesOpen == 1; }, BOUND_MS));
  Close(); // returns: the box is answered once the window has gone
  EXPECT_EQ(Sim().Received().size(), 2u);
}

TEST_F(UpdateTest, SecondUpdateStartsFromWhereTheFirstLeftTheWindow) {
  OpenWithSim();
  Execute();
  m_pDlg->OnBnClickedRescan();
  const auto first = State();
  Execute();
  const auto s = State();
  EXPECT_TRUE(s.errorBoxes.empty());
  // The second run's first texts and positions follow the first run's last.
  const auto& texts = s.texts.at(IDC_STATUS);
  const size_t nFirst = first.texts.at(IDC_STATUS).size();
  ASSERT_GT(texts.size(), nFirst + 1);
  EXPECT_EQ(texts[nFirst - 1], TEXT_UPDATE_COMPLETED);
  EXPECT_EQ(texts[nFirst], TEXT_ERASING);
  EXPECT_EQ(s.positions[first.positions.size() - 1], 327680);
  EXPECT_EQ(s.positions[first.positions.size()], 9216);
  EXPECT_EQ(s.Text(IDC_STATUS), TEXT_UPDATE_COMPLETED);
  // The identity reply now carries the accepted model code.
  EXPECT_EQ(m_pDlg->ModelCode(), 0x53);
}

TEST_F(UpdateTest, SlowLinkWithUnsolicitedTrafficCompletes) {
  CKorvexSimOptions options;
  for (uint32_t& nDelay : options.m_anDelayMs)
    nDelay = 5;
  options.m_nIdentityRequestAfterBlock = 2;
  options.m_nBlockRequestAfterBlock = 4;
  options.m_nRequestAddress = FLASH_BASE + 0x100;
  options.m_nRequestLength = 300;
  options.m_nRealTimeEvery = 97;
  options.m_junk = {0x90, 0x3C, 0x64, 0xFE};
  OpenWithSim(options);
  Execute();
  EXPECT_TRUE(State().errorBoxes.empty());
  EXPECT_EQ(State().Text(IDC_STATUS), TEXT_UPDATE_COMPLETED);
  const std::vector<uint8_t> image(m_pDlg->Firmware()->Bytes(), m_pDlg->Firmware()->Bytes() + IMAGE_SIZE);
  EXPECT_TRUE(Sim().Flash() == image);
  // The program answered the device's identity request and its block request.
  const auto received = Sim().Received();
  bool bIdentityReply = false;
  for (const Bytes& m : received)
    bIdentityReply |= m == HexBytes("F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 F7");
  EXPECT_TRUE(bIdentityReply);
  EXPECT_EQ(Sim().RequestAnswers(), std::vector<uint8_t>{SIM_STATUS_OK});
}

// A device that floods the line: thousands of empty SysEx messages before
// every reply. The update passes over them and takes each reply behind
// them; that the input queue takes each message in constant time is
// checked on the port itself, where no reader drains the queue.
TEST_F(UpdateTest, UpdateCompletesUnderAFloodOfSmallMessages) {
  constexpr int FLOOD_MESSAGES = 3000;
  CKorvexSimOptions options;
  for (int i = 0; i < FLOOD_MESSAGES; ++i)
    options.m_junk.insert(options.m_junk.end(), {SYSEX_START, SYSEX_END});
  OpenWithSim(options);
  // Over a hundred thousand messages: a loaded machine under a sanitizer
  // takes its time over them.
  Execute(240000);
  EXPECT_TRUE(State().errorBoxes.empty()) << State().errorBoxes.front();
  EXPECT_EQ(State().Text(IDC_STATUS), TEXT_UPDATE_COMPLETED);
  const std::vector<uint8_t> image(m_pDlg->Firmware()->Bytes(), m_pDlg->Firmware()->Bytes() + IMAGE_SIZE);
  EXPECT_TRUE(Sim().Flash() == image);
}

// A machine whose device is real hardware: a build that carries the
// placeholder image must not send it there.
class CHardwareBackend : public CVirtualMidiBackend {
public:
  bool InMayBeRealDevice(int) override { return true; }
  bool OutMayBeRealDevice(int) override { return true; }
};

TEST(PlaceholderImage, IsNeverSentToADeviceFromTheMachinesLists) {
  CHardwareBackend backend;
  const int nDevice = backend.AddDevice(PORT_NAME, PORT_NAME);
  CVirtualKorvex korvex(backend, nDevice);
  CScriptedWindow window;
  {
    CVantorUpdatorDlg dlg(backend, window, 1, Timing());
    dlg.OnInitDialog();
    dlg.OnExecute();
    ASSERT_TRUE(dlg.WaitForWorker(BOUND_MS));
    if (ProgramFirmware()->IsPlaceholder()) {
      EXPECT_EQ(window.Snapshot().errorBoxes, std::vector<std::string>{TEXT_PLACEHOLDER_IMAGE});
      EXPECT_TRUE(korvex.Sim().Received().empty());
      EXPECT_FALSE(dlg.m_bRunning);
    } else {
      EXPECT_EQ(window.Snapshot().Text(IDC_STATUS), TEXT_UPDATE_COMPLETED);
    }
    window.MarkGone();
  }
}

} // namespace
