#include "app/desktop_dialog.h"
#include "app/firmware_choice.h"
#include "res/texts.h"
#include "tests/support/hub_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The web page's way in: the bytes it read of the chosen file, taken with
// the checks and refusals of a file read by its path.
TEST(DesktopDialog, ChosenFilesBytesBecomeTheImageBetweenUpdates) {
  CHubRig rig;
  CVantorUpdatorDlg& hub = *rig.m_pDlg;
  const std::shared_ptr<const CFirmwareImage> pBuiltIn = hub.Firmware();
  std::vector<uint8_t> bytes(IMAGE_SIZE + 1);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 11 + i / 999);

  EXPECT_EQ(TakeFirmwareFile(hub, "long.bin", bytes.data(), bytes.size()),
            "The firmware file \"long.bin\" is 327681 bytes; a firmware image is exactly 327680 bytes.");
  EXPECT_EQ(hub.Firmware(), pBuiltIn);
  hub.m_bRunning = true;
  EXPECT_EQ(TakeFirmwareFile(hub, "korvex.bin", bytes.data(), IMAGE_SIZE), TEXT_IN_PROGRESS);
  EXPECT_EQ(hub.Firmware(), pBuiltIn);
  hub.m_bRunning = false;

  EXPECT_EQ(TakeFirmwareFile(hub, "korvex.bin", bytes.data(), IMAGE_SIZE), "");
  const std::shared_ptr<const CFirmwareImage> pChosen = hub.Firmware();
  EXPECT_TRUE(pChosen->IsFile());
  EXPECT_EQ(pChosen->Name(), "korvex.bin");
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + IMAGE_SIZE, pChosen->Bytes()));
  EXPECT_EQ(ProgramFirmware(), pChosen) << "the About box tells it";
  SetProgramFirmware(nullptr);
}
