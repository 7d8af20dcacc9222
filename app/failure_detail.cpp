/*
 * Turns a failed update's event into the sentences that tell what the Korvex was left with and
 * what to do next. The cause is looked at first, then what was left on the device, and for a
 * partly written flash the number of blocks acknowledged. The cases that leave the switch share
 * the last text.
 */
#include "app/failure_detail.h"

#include "protocol/firmware_image.h"
#include "protocol/update_sequence.h"
#include "res/texts.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr int BLOCKS = int((IMAGE_SIZE + BLOCK_LENGTH - 1) / BLOCK_LENGTH);

// A clause of korvex-update's as a sentence of its own.
std::string Sentence(std::string strClause) {
  // An empty clause has no first character to raise; it becomes a lone full stop.
  if (!strClause.empty())
    strClause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(strClause[0])));
  return strClause + ".";
}

} // namespace

std::string FailureDetailText(const CUpdateEvent& failed) {
  // The device refused the erase for want of its Version-up mode: it
  // erased nothing.
  if (failed.cause == UpdateCause::NotUpdateMode)
    return "Nothing was written. Put the Korvex in its Version-up mode (see its manual), then "
           "run the update again.";
  switch (failed.left) {
  case DeviceLeft::Untouched:
  case DeviceLeft::Updated:
    break;
  case DeviceLeft::EraseSent:
    return "The erase was sent and no block was written; the Korvex stays in Version-up mode. "
           "Run the update again.";
  case DeviceLeft::PartlyWritten:
    // At the full count only the finish is open, so the text must not call the flash partly
    // written.
    if (failed.nBlocksAcknowledged >= BLOCKS) {
      char szText[160];
      std::snprintf(szText, sizeof szText, TEXT_FINISH_UNCONFIRMED, failed.nBlocksAcknowledged);
      return Sentence(szText) + " " + Sentence(TEXT_FINISH_UNCONFIRMED_NEXT);
    }
    return "The Korvex's flash is partly written (" + std::to_string(failed.nBlocksAcknowledged) +
           " of " + std::to_string(BLOCKS) +
           " blocks) and the device stays in Version-up mode. Run the update again to finish.";
  }
  return "Nothing on the Korvex was changed. Check that the Korvex is connected and switched on "
         "and that the lists select its ports, then run the update again.";
}
