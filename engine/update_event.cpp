/*
 * Turns the values an update reports into text: short fixed names for logs and JSON, and the
 * wording of the status line. The functions keep no state and depend only on their arguments, so
 * they can be called in any order. StatusLineText chooses by the event's kind and leaves the
 * formatting of a block's progress to DataTransmitText.
 */
#include "engine/update_event.h"

#include "protocol/firmware_image.h"
#include "res/texts.h"

#include <cstdio>

const char* UpdateEventName(UpdateEventKind kind) {
  switch (kind) {
  case UpdateEventKind::Identified: return "identified";
  case UpdateEventKind::WaitingForYes: return "waiting-for-yes";
  case UpdateEventKind::Erasing: return "erasing";
  case UpdateEventKind::EraseAnswered: return "erase-answered";
  case UpdateEventKind::BlockSent: return "block-sent";
  case UpdateEventKind::BlockAcknowledged: return "block-acknowledged";
  case UpdateEventKind::BlockRefused: return "block-refused";
  case UpdateEventKind::Finishing: return "finishing";
  case UpdateEventKind::Completed: return "completed";
  case UpdateEventKind::Failed: return "failed";
  case UpdateEventKind::Stopped: return "stopped";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler that checks
  // switches over enums can point out a kind added without a name.
  return "?";
}

const char* SequenceStepName(SequenceStep step) {
  switch (step) {
  case SequenceStep::Identifying: return "identifying";
  case SequenceStep::Erasing: return "erasing";
  case SequenceStep::Transferring: return "transferring";
  case SequenceStep::Finishing: return "finishing";
  }
  return "?";
}

const char* UpdateCauseName(UpdateCause cause) {
  switch (cause) {
  case UpdateCause::None: return "none";
  case UpdateCause::CantOpenOut: return "cant-open-out";
  case UpdateCause::NoReply: return "no-reply";
  case UpdateCause::Refused: return "refused";
  case UpdateCause::IllegalModel: return "illegal-model";
  case UpdateCause::NotUpdateMode: return "not-update-mode";
  case UpdateCause::TooManyRefusals: return "too-many-refusals";
  case UpdateCause::Closed: return "closed";
  case UpdateCause::Declined: return "declined";
  }
  return "?";
}

const char* DeviceLeftName(DeviceLeft left) {
  switch (left) {
  case DeviceLeft::Untouched: return "untouched";
  case DeviceLeft::EraseSent: return "erase-sent";
  case DeviceLeft::PartlyWritten: return "partly-written";
  case DeviceLeft::Updated: return "updated";
  }
  return "?";
}

std::optional<std::string> StatusLineText(const CUpdateEvent& event) {
  switch (event.kind) {
  case UpdateEventKind::Erasing:
    return TEXT_ERASING;
  case UpdateEventKind::EraseAnswered:
    return "";
  case UpdateEventKind::BlockSent:
    // The offset is that of the block's first byte: the first block shows 0, and a block sent
    // again repeats its number.
    return DataTransmitText(event.nOffset);
  case UpdateEventKind::Completed:
    return TEXT_UPDATE_COMPLETED;
  default:
    // Not the same as the empty text above: the line keeps what it shows, so a refused block's
    // text stays.
    return std::nullopt;
  }
}

std::string DataTransmitText(int32_t nOffset) {
  char szStatus[64];
  // TEXT_DATA_TRANSMIT must take exactly two int values, the offset and then the image size; the
  // casts make the arguments match. Text beyond 63 characters is cut, not written past the buffer.
  std::snprintf(szStatus, sizeof szStatus, TEXT_DATA_TRANSMIT, static_cast<int>(nOffset),
                static_cast<int>(IMAGE_SIZE));
  return szStatus;
}
