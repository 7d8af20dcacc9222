#include "app/desktop_dialog.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DesktopDialog, PercentIsRoundedDownSoThatOnlyTheWholeImageIs100) {
  const struct {
    int nPos, nLower, nUpper;
    const char* pszText;
  } cases[] = {
      {0, 0, 327680, "0%"},       {3276, 0, 327680, "0%"},    {3277, 0, 327680, "1%"},
      {163840, 0, 327680, "50%"}, {327679, 0, 327680, "99%"}, {327680, 0, 327680, "100%"},
      {15, 10, 20, "50%"},        {5, 5, 5, ""},               {-1, 0, 100, "0%"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PercentText(c.nPos, c.nLower, c.nUpper), c.pszText) << c.nPos << " of " << c.nUpper;
}

// What a failure left and the next step, for each way an update fails.
TEST(DesktopDialog, FailureDetailSaysWhatWasLeftAndWhatToDo) {
  const struct {
    const char* pszName;
    UpdateCause cause;
    DeviceLeft left;
    int nBlocks;
    std::vector<const char*> says;
  } cases[] = {
      {"no reply to the identity request", UpdateCause::NoReply, DeviceLeft::Untouched, 0,
       {"Nothing on the Korvex was changed", "connected and switched on", "Execute again"}},
      {"another model", UpdateCause::IllegalModel, DeviceLeft::Untouched, 0,
       {"Nothing on the Korvex was changed", "choose its ports"}},
      {"not in Version-up mode", UpdateCause::NotUpdateMode, DeviceLeft::EraseSent, 0,
       {"Nothing was written", "Version-up mode (see its manual)", "Execute again"}},
      {"no reply to the erase", UpdateCause::NoReply, DeviceLeft::EraseSent, 0,
       {"may have erased its flash; nothing was written", "Execute again"}},
      {"a block refused", UpdateCause::TooManyRefusals, DeviceLeft::PartlyWritten, 12,
       {"partly written (12 of 36 blocks)", "Version-up mode", "Execute again to finish"}},
      {"the finish unconfirmed", UpdateCause::NoReply, DeviceLeft::PartlyWritten, 36,
       {"All 36 blocks were written and acknowledged", "did not confirm the finish",
        "only a confirmed finish completes"}},
  };
  for (const auto& c : cases) {
    CUpdateEvent failed;
    failed.kind = UpdateEventKind::Failed;
    failed.cause = c.cause;
    failed.left = c.left;
    failed.nBlocksAcknowledged = c.nBlocks;
    const std::string strDetail = FailureDetail(failed);
    for (const char* pszPart : c.says)
      EXPECT_NE(strDetail.find(pszPart), std::string::npos) << c.pszName << ": " << strDetail;
  }
}
