/*
 * Builds the texts a dialog shows around an update and takes the firmware file chosen in it. A
 * file given by path and one given as bytes go through one routine, which loads it, offers it to
 * the hub and only then makes it the program's image, so that a refusal leaves that image as it
 * was. The other functions turn an image, a position or a failed event into text and change
 * nothing.
 */
#include "app/desktop_dialog.h"

#include "app/firmware_choice.h"
#include "app/vantor_updator_dlg.h"
#include "protocol/firmware_file.h"
#include "protocol/update_sequence.h"
#include "res/dialog_templates.h"
#include "res/texts.h"

#include <cctype>
#include <cstdio>

namespace {

// Rounded up, so that a last block shorter than BLOCK_LENGTH would count too.
constexpr int BLOCKS = static_cast<int>((IMAGE_SIZE + BLOCK_LENGTH - 1) / BLOCK_LENGTH);

// "korvex-1.12.bin, 327680 bytes\nSHA-256 <64 hex digits>": a file by the
// name it has in its folder, the built-in image by its firmware's name.
std::string ImageLines(const CFirmwareImage& image) {
  const std::string strName = image.IsFile() ? image.FileName()
                                             : std::string(TEXT_FIRMWARE_VERSION) + " (built in)";
  return strName + ", " + std::to_string(IMAGE_SIZE) + " bytes\nSHA-256 " + image.Sha256();
}

// An update running is refused before the file is read, and again when the
// hub takes the image, for one that started meanwhile.
template <class TLoad> std::string TakeFirmware(CVantorUpdatorDlg& hub, TLoad load) {
  if (hub.m_bRunning)
    return TEXT_IN_PROGRESS;
  CFirmwareFile file;
  std::string strError;
  if (load(file, strError) != FirmwareFileFault::None)
    return strError;
  auto pImage = std::make_shared<const CFirmwareImage>(std::move(file));
  // The hub decides first: were the program's image set before this, a refusal here would leave
  // the About box telling an image that the hub did not take.
  if (!hub.SetFirmware(pImage))
    return TEXT_IN_PROGRESS;
  SetProgramFirmware(std::move(pImage));
  return std::string();
}

} // namespace

std::string PercentText(int nPos, int nLower, int nUpper) {
  if (nUpper <= nLower)
    return std::string();
  // Widened before the subtraction, so that neither the difference nor its product with 100
  // overflows an int. At 2 of 0..3 the division gives 200 / 3 = 66, not 67.
  const long long nDone = static_cast<long long>(nPos) - nLower;
  const long long nPercent = nDone * 100 / (static_cast<long long>(nUpper) - nLower);
  return std::to_string(nPercent < 0 ? 0 : nPercent > 100 ? 100 : nPercent) + "%";
}

std::string FirmwareInfoText(const CFirmwareImage& image) {
  // A chosen file is described as a file even where IsPlaceholder holds for it.
  if (image.IsPlaceholder() && !image.IsFile())
    return std::string("No firmware file chosen: the built-in image is a placeholder, for the "
                       "simulated Korvex only. Choose the file with ") +
           TEXT_FIRMWARE_FILE + " or drop it here.";
  return (image.IsFile() ? "Firmware file: " : "Image: ") + ImageLines(image);
}

std::string TakeFirmwareFile(CVantorUpdatorDlg& hub, const std::string& strPath) {
  return TakeFirmware(hub, [&](CFirmwareFile& file, std::string& strError) {
    return file.Read(strPath, strError);
  });
}

std::string TakeFirmwareFile(CVantorUpdatorDlg& hub, const std::string& strName,
                             const uint8_t* pData, size_t nSize) {
  return TakeFirmware(hub, [&](CFirmwareFile& file, std::string& strError) {
    return file.Take(strName, pData, nSize, strError);
  });
}

std::string DialogErrorText(int nTextId, const std::string& strText) {
  return nTextId == IDS_PLACEHOLDER_IMAGE ? TEXT_PLACEHOLDER_IMAGE_DIALOG : strText;
}

std::string FailureDetail(const CUpdateEvent& failed) {
  // Tested before what was left on the device, since this cause has its own next step whatever
  // failed.left says.
  if (failed.cause == UpdateCause::NotUpdateMode)
    return "Nothing was written. Put the Korvex in its Version-up mode (see its manual), then "
           "press Execute again.";
  switch (failed.left) {
  case DeviceLeft::Untouched:
    return failed.cause == UpdateCause::CantOpenOut || failed.cause == UpdateCause::NoReply
               ? "Nothing on the Korvex was changed. Check that it is connected and switched "
                 "on, and that MIDI IN and MIDI OUT are its ports, then press Execute again."
               : "Nothing on the Korvex was changed. Connect the Korvex, choose its ports in "
                 "MIDI IN and MIDI OUT, then press Execute again.";
  case DeviceLeft::EraseSent:
    return "The Korvex may have erased its flash; nothing was written. It stays in Version-up "
           "mode: press Execute again.";
  // Both go on to the block count below, which chooses the text.
  case DeviceLeft::PartlyWritten:
  case DeviceLeft::Updated:
    break;
  }
  // Every block was acknowledged and the update still failed, so the text speaks of the finish and
  // not of a partly written flash.
  if (failed.nBlocksAcknowledged >= BLOCKS) {
    char szText[200];
    std::snprintf(szText, sizeof szText, TEXT_FINISH_UNCONFIRMED, failed.nBlocksAcknowledged);
    std::string strText = szText;
    // Through unsigned char, because toupper is undefined for a negative char.
    strText[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(strText[0])));
    return strText + ": press Execute again; only a confirmed finish completes the update.";
  }
  return "The Korvex's flash is partly written (" + std::to_string(failed.nBlocksAcknowledged) +
         " of " + std::to_string(BLOCKS) +
         " blocks) and the device stays in Version-up mode: press Execute again to finish.";
}

std::string StopQuestionText(const CFirmwareImage& image) {
  return std::string(TEXT_STOP_UPDATE) + "\n\nWriting " + ImageLines(image) + ".";
}
