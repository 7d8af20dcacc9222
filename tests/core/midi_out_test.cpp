// The output port and SendSysEx: one open and close per message, on the
// device selected at the time.
#include "hub_test.h"

namespace {

TEST_F(HubTest, EveryMessageOpensAndClosesTheSelectedDevice) {
  CRecordingDevice synth(rig.m_backend, rig.m_nSynthDevice);
  ASSERT_EQ(dlg.m_cmbMidiOut.GetCurSel(), rig.m_nDevice);
  const Bytes msg = HexBytes("F0 7E 00 06 01 F7");
  {
    std::lock_guard<std::mutex> lock(dlg.SendLock());
    EXPECT_EQ(dlg.SendSysEx(msg.data(), int(msg.size())), 0);
  }
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutOpen), 1);
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutLongMsg), 1);
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutClose), 1);
  EXPECT_EQ(dlg.m_midiOut.m_hMidiOut, nullptr);

  dlg.m_cmbMidiOut.SetCurSel(rig.m_nSynthDevice); // changed between two sends
  dlg.SendErase();
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutOpen), 2);
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutClose), 2);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(ToHex(Sent()[0]), "F0 7E 00 06 01 F7");
  ASSERT_EQ(synth.Messages().size(), 1u);
  EXPECT_EQ(ToHex(synth.Messages()[0]), "F0 52 00 53 01 F7");
}

TEST_F(HubTest, NothingSelectedSendsNothing) {
  dlg.m_cmbMidiOut.SetCurSel(-1);
  EXPECT_EQ(dlg.SendIdentityRequest(), -1);
  dlg.SendReply(0);
  // An open is tried for each of the two messages even with no selection; it fails, so no long
  // message follows.
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutOpen), 2);
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutLongMsg), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(HubTest, RefusedLongMessageStillCountsAsSent) {
  rig.m_backend.Fail(MidiStep::OutLongMsg);
  EXPECT_EQ(dlg.SendIdentityRequest(), 0);
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutClose), 1);
  EXPECT_EQ(dlg.m_midiOut.m_hMidiOut, nullptr);
}

TEST_F(HubTest, OutputPortOperations) {
  CDxMidiOut& port = dlg.m_midiOut;
  MidiHeader header;
  EXPECT_EQ(port.SendLongMsg(&header), 0) << "no handle";
  EXPECT_EQ(port.Close(), 0);
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutPrepareHeader) +
                rig.m_backend.CallCount(MidiStep::OutClose),
            0);

  ASSERT_EQ(port.Open(rig.m_nDevice), 1);
  EXPECT_EQ(port.Open(rig.m_nDevice), 1);
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutOpen), 1) << "the same id stays open";

  ASSERT_EQ(port.Open(rig.m_nSynthDevice), 1);
  EXPECT_EQ(rig.m_backend.CallCount(MidiStep::OutClose), 1) << "another id closes the first";
  EXPECT_EQ(port.m_nDeviceId, rig.m_nSynthDevice);

  EXPECT_EQ(port.Open(-1), 0);
  EXPECT_EQ(port.m_hMidiOut, nullptr);
  EXPECT_EQ(port.m_nDeviceId, -1);
}

} // namespace
