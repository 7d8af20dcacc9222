/*
 * Tests the functions that put an update's progress, its failure and the firmware in use into
 * words, and the one that takes a firmware file as bytes. The texts are checked from values set by
 * hand, so no update runs here. Taking a file changes both the hub's image and the firmware that
 * the whole process shares. The tests that change the shared one therefore reset it at their end,
 * so that later tests do not inherit their image.
 */
#include "app/build_identity.h"
#include "app/desktop_dialog.h"
#include "app/firmware_choice.h"
#include "protocol/firmware_file.h"
#include "res/texts.h"
#include "tests/support/hub_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

TEST(DesktopDialog, PercentIsRoundedDownSoThatOnlyTheWholeImageIs100) {
  // One percent of 327680 is 3276.8, so 3276 still shows 0 and 3277 is the first to show 1. An
  // empty range gives no text instead of a division by zero, and a position below the range counts
  // as 0.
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
  // NoReply stands in three rows with three different texts: the cause alone does not decide the
  // wording, what was left on the device and the block count do too. With 36 of 36 blocks
  // acknowledged only the finish is in doubt, so that row expects no "partly written".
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
    // Only these fragments must occur, in whatever order, so the wording around them may change
    // freely.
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
  // One byte more than an image: the same buffer serves as the file that is too long and, passed
  // with IMAGE_SIZE, as the right one.
  std::vector<uint8_t> bytes(IMAGE_SIZE + 1);
  // The i / 999 term keeps the pattern from repeating every 256 bytes, so bytes copied from a
  // wrong offset would show in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 11 + i / 999);

  EXPECT_EQ(TakeFirmwareFile(hub, "long.bin", bytes.data(), bytes.size()),
            "The firmware file \"long.bin\" is 327681 bytes; a firmware image is exactly 327680 bytes.");
  // Compares pointers: a refusal must leave the very same image object in place.
  EXPECT_EQ(hub.Firmware(), pBuiltIn);
  // Set by hand to look like a running update; no worker is started. It must be cleared again
  // before the take that should succeed.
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

// A firmware file's name too long for the About box's row loses its middle,
// whole characters of it, so that the line is the longest that fits; the
// version and the CRC-32 around it stay.
TEST(DesktopDialog, AboutLineShortensALongNameInItsMiddle) {
  const std::vector<uint8_t> bytes(IMAGE_SIZE, 0x5A);
  const std::string ELLIPSIS = "\xE2\x80\xA6";
  const struct {
    const char* pszName;
    // The ellipsis takes three bytes of this room. With 11, eight are left: four characters from
    // each end. An odd character goes to the front: with 10, two of three bytes each and one "n"
    // fill the row exactly. With 0 the bare ellipsis is shown although it does not fit.
    size_t nRoomForName; // bytes of the line left for the name, ellipsis included
    std::string strShown;
  } cases[] = {
      {"abcdefgh.bin", 12, "abcdefgh.bin"},
      {"abcdefgh.bin", 11, "abcd" + ELLIPSIS + ".bin"},
      {"abcdefgh.bin", 7, "ab" + ELLIPSIS + "in"},
      // Each of these characters is three bytes: none is cut.
      {"\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0.bin", 13,
       "\xE3\x82\xB7\xE3\x82\xB9" + ELLIPSIS + "in"},
      {"\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0.bin", 10,
       "\xE3\x82\xB7\xE3\x82\xB9" + ELLIPSIS + "n"},
      {"abcdefgh.bin", 0, ELLIPSIS},
  };
  for (const auto& c : cases) {
    CFirmwareFile file;
    std::string strError;
    ASSERT_EQ(file.Take(std::string("/folder/") + c.pszName, bytes.data(), bytes.size(), strError),
              FirmwareFileFault::None);
    SetProgramFirmware(std::make_shared<const CFirmwareImage>(std::move(file)));
    const std::string strWhole = AboutVersionLine();
    const size_t nAt = strWhole.find(c.pszName);
    ASSERT_NE(nAt, std::string::npos) << strWhole;
    // Bytes of the line apart from the name, so that the limit below bears on the name alone.
    const size_t nFixed = strWhole.size() - std::string(c.pszName).size();
    // The callback plays the row's width: it says whether a tried line fits, here counted in
    // bytes.
    const std::string strLine = AboutVersionLine(
        [&](const std::string& strTried) { return strTried.size() <= nFixed + c.nRoomForName; });
    // Built from the unshortened line, so the test needs no fixed version or CRC-32.
    EXPECT_EQ(strLine, strWhole.substr(0, nAt) + c.strShown +
                           strWhole.substr(nAt + std::string(c.pszName).size()))
        << c.pszName << " in " << c.nRoomForName;
  }
  SetProgramFirmware(nullptr);
}
