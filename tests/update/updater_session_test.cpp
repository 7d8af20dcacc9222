// The session's teardown in the middle of an update: whatever the worker
// waits for, destroying the session returns.
#include "app/updater_session.h"
#include "platform/event.h"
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
  if (c.bHoldErrorBoxes)
    ASSERT_TRUE(window.WaitFor([](const auto& s) { return s.nBoxesOpen == 1; }, BOUND_MS));
  pSession.reset(); // returns: the worker was released and has ended
}

INSTANTIATE_TEST_SUITE_P(Waits, UpdaterSessionTest, ::testing::ValuesIn(SESSION_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

} // namespace
