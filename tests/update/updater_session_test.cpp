// The session's teardown in the middle of an update: whatever the worker
// waits for, destroying the session returns.
#include "app/updater_session.h"
#include "midi/port_lists.h"
#include "platform/event.h"
#include "platform/midi_driver_list.h"
#include "platform/virtual/virtual_midi.h"
#include "res/texts.h"
#include "tests/support/recording_device.h"
#include "tests/support/scripted_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr uint32_t BOUND_MS = 20000;

struct CSessionCase {
  const char* pszName;
  bool bVersionUpMode;
  bool bSilentErase;
  bool bHoldErrorBoxes;
};

// Failures name the case, not its bytes.
void PrintTo(const CSessionCase& c, std::ostream* pOut) { *pOut << c.pszName; }

const CSessionCase SESSION_CASES[] = {
    // A window call that the window's thread would serve: only the window
    // going releases it.
    {"ErrorBoxUp", false, false, true},
    // A reply that never comes: only the hub learning that it closes ends
    // the wait.
    {"SilentErase", true, true, false},
};

class UpdaterSessionTest : public ::testing::TestWithParam<CSessionCase> {};

TEST_P(UpdaterSessionTest, EndingMidUpdateReturns) {
  const CSessionCase& c = GetParam();
  auto pSession = std::make_unique<CUpdaterSession>();
  ASSERT_FALSE(pSession->IsRefused());
  CKorvexSimOptions options;
  options.m_bVersionUpMode = c.bVersionUpMode;
  options.m_abSilent[SIM_MSG_ERASE] = c.bSilentErase;
  CKorvexSim& sim = pSession->Devices().AddSimulatedKorvex(pSession->GetInstanceNo(), options);
  UpdateTiming timing;
  timing.nPollPeriodMs = 2;
  CScriptedWindow& window = pSession->Open(std::make_unique<CScriptedWindow>(), timing);
  window.HoldErrorBoxes(c.bHoldErrorBoxes);
  pSession->Hub().OnInitDialog();
  pSession->Hub().OnExecute();

  // The worker waits once the erase message is out (and its refusal's box up).
  CEvent never;
  for (uint32_t nWaited = 0; sim.Received().size() < 2 && nWaited < BOUND_MS; nWaited += 10)
    never.Wait(10);
  ASSERT_EQ(sim.Received().size(), 2u);
  if (c.bHoldErrorBoxes) {
    ASSERT_TRUE(window.WaitFor([](const auto& s) { return s.nBoxesOpen == 1; }, BOUND_MS));
  }
  pSession.reset(); // returns: the worker was released and has ended
}

INSTANTIATE_TEST_SUITE_P(Waits, UpdaterSessionTest, ::testing::ValuesIn(SESSION_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The machine's own ports, all real hardware.
class CHardwareBackend : public CVirtualMidiBackend {
public:
  bool InMayBeRealDevice(int) override { return true; }
  bool OutMayBeRealDevice(int) override { return true; }
};

// A copy that updates the simulated Korvex on a machine whose own port
// carries the same name, listed after it (the last matching entry would win
// the preselection by name).
TEST(UpdaterSession, SimulatedKorvexIsUpdatedAndTheMachinePortOfItsNameHearsNothing) {
  CHardwareBackend machine;
  CUpdaterSession session;
  ASSERT_FALSE(session.IsRefused());
  const std::string strName = PreferredPortName(PREFERRED_NAME_ENGLISH, session.GetInstanceNo());
  CRecordingDevice hardware(machine, machine.AddDevice(strName, strName));
  CKorvexSim& sim = session.Devices().AddSimulatedKorvex(session.GetInstanceNo());
  auto pDriver = std::make_unique<CMidiDriverList>();
  pDriver->Add(&session.Devices().Driver());
  pDriver->Add(&machine);
  UpdateTiming timing;
  timing.nPollPeriodMs = 2;
  timing.nBlockPauseMs = 0;
  CScriptedWindow& window = session.Open(std::make_unique<CScriptedWindow>(), timing,
                                         std::move(pDriver));
  CVantorUpdatorDlg& hub = session.Hub();
  hub.OnInitDialog();
  ASSERT_EQ(hub.m_cmbMidiOut.GetLBText(hub.m_cmbMidiOut.GetCount() - 1), strName);
  hub.OnExecute();
  ASSERT_TRUE(hub.WaitForWorker(BOUND_MS));
  EXPECT_EQ(window.Snapshot().Text(IDC_STATUS), TEXT_UPDATE_COMPLETED);
  EXPECT_EQ(sim.Received().size(), 39u);
  // Rescan Device keeps the simulated Korvex, and a second update goes
  // there too.
  hub.OnBnClickedRescan();
  hub.OnExecute();
  ASSERT_TRUE(hub.WaitForWorker(BOUND_MS));
  EXPECT_EQ(sim.Received().size(), 78u);
  session.Close();
  EXPECT_TRUE(hardware.Messages().empty());
}

} // namespace
