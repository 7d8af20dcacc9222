/*
 * Maps the text id of the error that ended an update to the process's exit status; an id without
 * its own case gives EXIT_FAILED.
 */
#include "tools/korvex-update/exit_status.h"

#include "res/texts.h"

int ExitStatusForError(int nTextId) {
  switch (nTextId) {
  case IDS_CANT_OPEN_MIDI_IN:
  case IDS_CANT_OPEN_MIDI_OUT:
    return EXIT_PORT;
  case IDS_TIMEOUT1:
  case IDS_TIMEOUT2:
    return EXIT_TIMEOUT;
  case IDS_ILLEGAL_DEVICE:
    return EXIT_ILLEGAL_DEVICE;
  case IDS_SET_VERSIONUP_MODE:
    return EXIT_NOT_UPDATE_MODE;
  case IDS_TRANSFER_ERROR:
    return EXIT_TRANSFER;
  case IDS_PLACEHOLDER_IMAGE:
    return EXIT_PLACEHOLDER;
  default:
    return EXIT_FAILED;
  }
}
