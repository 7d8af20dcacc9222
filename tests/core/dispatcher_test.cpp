// The dispatcher: every form of received message, through the virtual
// platform, with PollInbound called directly (the timer is not started).
#include "hub_test.h"

namespace {

constexpr int32_t UNCHANGED_STATUS = 77;
constexpr uint8_t UNCHANGED_MODEL = 0x99;

class DispatcherTest : public HubTest {
protected:
  DispatcherTest() { EXPECT_TRUE(rig.StartInput()); }

  // Receives the message, runs one poll and returns what was answered.
  std::vector<Bytes> Dispatch(const Bytes& msg) {
    dlg.m_nReplyStatus = UNCHANGED_STATUS;
    dlg.m_byReportedModel = UNCHANGED_MODEL;
    dlg.m_pDoneEvent->Reset();
    rig.m_device.Clear();
    EXPECT_TRUE(rig.Receive(msg));
    dlg.PollInbound();
    uint32_t nLength = 0;
    EXPECT_EQ(dlg.m_midiIn.PeekSysEx(&nLength), nullptr) << "one poll empties the queue";
    return Sent();
  }
};

struct Answer {
  const char* pszBytes; // the whole answer, or its start when nSize is given
  size_t nSize;
};

TEST_F(DispatcherTest, EveryForm) {
  const Answer ACK = {"F0 52 00 53 00 00 F7", 0};
  const Answer NAK = {"F0 52 00 53 00 01 F7", 0};
  const Answer IDENTITY = {"F0 7E 00 06 02 52 00 00 00 00 31 30 30 30 F7", 0};
  const struct {
    const char* pszName;
    uint8_t byModel; // the model code while the message is handled
    const char* pszMsg;
    std::vector<Answer> answers;
    int32_t nStatus;  // recorded m_nReplyStatus
    uint8_t byReported;
    bool bSignalled;
  } cases[] = {
      {"reply", 0x53, "F0 52 00 53 00 0B F7", {}, 11, UNCHANGED_MODEL, true},
      {"reply of any channel", 0x53, "F0 52 7F 53 00 00 F7", {}, 0, UNCHANGED_MODEL, true},
      {"reply status as received", 0x53, "F0 52 00 53 00 7F F7", {}, 0x7F, UNCHANGED_MODEL, true},
      {"reply of another model", 0x53, "F0 52 00 54 00 00 F7", {}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"erase", 0x53, "F0 52 00 53 01 F7", {ACK}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"data block, CRC not tested", 0x53, "F0 52 00 53 02 00 00 28 00 00 03 00 00 61 62 63 00 00 00 00 00 F7",
       {}, 0, UNCHANGED_MODEL, true},
      {"block request", 0x53, "F0 52 00 53 03 00 00 28 00 00 00 48 F7",
       {{"F0 52 00 53 02 00 00 28 00 00 00 48", 10551}}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"block request outside the window", 0x53, "F0 52 00 53 03 7F 7F 3F 00 00 02 00 F7", {},
       UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"block request, huge address", 0x53, "F0 52 00 53 03 7F 7F 7F 7F 7F 7F 7F F7", {},
       UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"finish", 0x53, "F0 52 00 53 04 F7", {ACK}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"finish of any channel", 0x53, "F0 52 7F 53 04 F7", {ACK}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"reserved 5", 0x53, "F0 52 00 53 05 01 02 F7", {ACK}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"other command", 0x53, "F0 52 00 53 06 F7", {NAK}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"identity request", 0x53, "F0 7E 7F 06 01 F7", {IDENTITY}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"identity reply, any manufacturer", 0x53, "F0 7E 00 06 02 41 53 00 00 00 31 30 30 30 F7", {}, 0,
       0x53, true},
      {"identity reply of another model", 0x53, "F0 7E 00 06 02 52 54 00 00 00 F7", {}, 0, 0x54, true},
      {"other general information", 0x53, "F0 7E 00 06 03 F7", {NAK}, UNCHANGED_STATUS, UNCHANGED_MODEL,
       false},
      {"not general information", 0x53, "F0 7E 00 07 01 F7", {}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"real time universal", 0x53, "F0 7F 00 06 01 F7", {}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"another manufacturer", 0x53, "F0 41 10 42 12 40 00 7F 00 41 F7", {}, UNCHANGED_STATUS,
       UNCHANGED_MODEL, false},
      // After a device of model 0x54 answered.
      {"finish of the old model", 0x54, "F0 52 00 53 04 F7", {}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"finish of the new model", 0x54, "F0 52 00 54 04 F7", {{"F0 52 00 54 00 00 F7", 0}},
       UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"reply of the new model", 0x54, "F0 52 00 54 00 03 F7", {}, 3, UNCHANGED_MODEL, true},
      // Five bytes decide the form: [4] here is the F7.
      {"five bytes", 0x53, "F0 52 00 53 F7", {NAK}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"four bytes", 0x53, "F0 52 53 F7", {}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
      {"F0 F7", 0x53, "F0 F7", {}, UNCHANGED_STATUS, UNCHANGED_MODEL, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    dlg.SetModelCode(c.byModel);
    const std::vector<Bytes> sent = Dispatch(HexBytes(c.pszMsg));
    ASSERT_EQ(sent.size(), c.answers.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      const std::string strExpected = c.answers[i].pszBytes;
      if (c.answers[i].nSize == 0) {
        EXPECT_EQ(ToHex(sent[i]), strExpected);
      } else {
        EXPECT_EQ(sent[i].size(), c.answers[i].nSize);
        EXPECT_EQ(ToHex(sent[i]).substr(0, strExpected.size()), strExpected);
      }
    }
    EXPECT_EQ(dlg.m_nReplyStatus, c.nStatus);
    EXPECT_EQ(dlg.m_byReportedModel, c.byReported);
    EXPECT_EQ(dlg.m_pDoneEvent->Wait(0), c.bSignalled);
  }
}

// A command byte of 0x80 or more cannot cross a MIDI line inside a SysEx (it
// would end it), but a driver that does not parse may hand it on: it is put
// into the queue the way the driver's callback does.
TEST_F(DispatcherTest, MalformedCommandByteIsAnOtherCommand) {
  for (const char* pszMsg : {"F0 52 00 53 80 F7", "F0 52 00 53 FF F7"}) {
    Bytes msg = HexBytes(pszMsg);
    MidiHeader header;
    header.pData = msg.data();
    header.nBufferLength = header.nBytesRecorded = uint32_t(msg.size());
    header.nFlags = MIDI_HEADER_DONE;
    rig.m_device.Clear();
    CDxMidiIn::MidiInProc(nullptr, MIDI_IN_LONGDATA, &dlg.m_midiIn, reinterpret_cast<uintptr_t>(&header),
                          0);
    dlg.PollInbound();
    ASSERT_EQ(Sent().size(), 1u) << pszMsg;
    EXPECT_EQ(ToHex(Sent()[0]), "F0 52 00 53 00 01 F7");
  }
}

// Messages that end before the bytes their form reads: queued as the part
// received when the port stopped, so their copies are exactly that long.
TEST_F(DispatcherTest, ShortMessagesAreNotRecognised) {
  const char* const cases[] = {
      "F0 52 00 53",                       // the form's [4] missing
      "F0 52 00 53 00",                    // a reply without its status
      "F0 7E 00 06 02 52",                 // an identity reply without its model code
      "F0 52 00 53 03 00 00 28 00 00 00",  // a block request without its length's top group
      "F0 7E 00 06",
  };
  for (const char* pszMsg : cases) {
    SCOPED_TRACE(pszMsg);
    dlg.m_nReplyStatus = UNCHANGED_STATUS;
    dlg.m_pDoneEvent->Reset();
    rig.m_device.Clear();
    ASSERT_TRUE(rig.Receive(HexBytes(pszMsg)));
    dlg.m_midiIn.Stop();
    uint32_t nLength = 0;
    ASSERT_NE(dlg.m_midiIn.PeekSysEx(&nLength), nullptr);
    EXPECT_EQ(nLength, HexBytes(pszMsg).size());
    dlg.PollInbound();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(dlg.m_nReplyStatus, UNCHANGED_STATUS);
    EXPECT_FALSE(dlg.m_pDoneEvent->Wait(0));
    ASSERT_TRUE(rig.StartInput());
  }
}

TEST_F(DispatcherTest, QueuedRepliesAreHandledInOrderInOneRun) {
  ASSERT_TRUE(rig.Receive(HexBytes("F0 52 00 53 00 01 F7 F0 52 00 53 00 02 F7 F0 52 00 53 00 03 F7")));
  dlg.PollInbound();
  EXPECT_EQ(dlg.m_nReplyStatus, 3);
  uint32_t nLength = 0;
  EXPECT_EQ(dlg.m_midiIn.PeekSysEx(&nLength), nullptr);
  // Three signals leave one pending: the worker's next wait ends at once.
  EXPECT_TRUE(dlg.m_pDoneEvent->Wait(0));
  EXPECT_FALSE(dlg.m_pDoneEvent->Wait(0));
  dlg.PollInbound(); // an empty queue: nothing happens
  EXPECT_EQ(dlg.m_nReplyStatus, 3);
}

// A message longer than the receive buffer arrives in pieces; the later
// ones do not begin with F0 and are ignored.
TEST_F(DispatcherTest, LaterPiecesOfALongMessageChangeNothing) {
  Bytes msg = HexBytes("F0 41 10 42 12");
  msg.resize(8192, 0x00);
  for (const uint8_t by : HexBytes("52 00 53 00 05 F7")) // a reply, were it read from here
    msg.push_back(by);
  dlg.m_nReplyStatus = UNCHANGED_STATUS;
  ASSERT_TRUE(rig.Receive(msg));
  uint32_t nLength = 0;
  ASSERT_NE(dlg.m_midiIn.PeekSysEx(&nLength), nullptr);
  dlg.PollInbound();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(dlg.m_nReplyStatus, UNCHANGED_STATUS);
  EXPECT_FALSE(dlg.m_pDoneEvent->Wait(0));
}

// The dialog's timer runs the dispatcher: a peer's request is answered
// without anyone calling PollInbound.
TEST_F(DispatcherTest, TimerTicksRunTheDispatcher) {
  dlg.OnInitDialog();
  ASSERT_TRUE(rig.Receive(HexBytes("F0 7E 00 06 01 F7")));
  ASSERT_TRUE(rig.m_device.WaitForMessages(1, 10000));
  EXPECT_EQ(ToHex(Sent()[0]), "F0 7E 00 06 02 52 00 00 00 00 31 30 30 30 F7");
}

} // namespace
