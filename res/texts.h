// The program's texts (string table 101..115) and the other fixed texts.
#pragma once

#define IDS_ABOUTBOX 101
#define IDS_TIMEOUT1 102
#define IDS_TIMEOUT2 103
#define IDS_ILLEGAL_DEVICE 105
#define IDS_SET_VERSIONUP_MODE 106
#define IDS_TRANSFER_ERROR 107
#define IDS_UPDATE_COMPLETED 108
#define IDS_IN_PROGRESS 109
#define IDS_CANT_OPEN_MIDI_IN 110
#define IDS_ERROR_CAPTION 111
#define IDS_CANT_OPEN_MIDI_OUT 113
#define IDS_ERASING 114
#define IDS_DATA_TRANSMIT 115
// Ids of the error boxes' texts of our own: beyond the string table, and
// not #defines, so they stay out of the Windows resources' table.
constexpr int IDS_CANT_START_UPDATE = 200;
constexpr int IDS_PLACEHOLDER_IMAGE = 201;

constexpr const char TEXT_ABOUTBOX[] = "About Korvex Updater(&A)...";
constexpr const char TEXT_TIMEOUT1[] = "Time out error(1)";
constexpr const char TEXT_TIMEOUT2[] = "Time out error(2)";
constexpr const char TEXT_ILLEGAL_DEVICE[] = "Illegal device connected.";
constexpr const char TEXT_SET_VERSIONUP_MODE[] = "Please set the Version-up mode.";
constexpr const char TEXT_TRANSFER_ERROR[] = "Transfer error occurred.";
constexpr const char TEXT_UPDATE_COMPLETED[] = "Version update completed.";
constexpr const char TEXT_IN_PROGRESS[] = "In Progress.";
constexpr const char TEXT_CANT_OPEN_MIDI_IN[] = "Can't open MIDI In device.";
constexpr const char TEXT_ERROR_CAPTION[] = "Error";
constexpr const char TEXT_CANT_OPEN_MIDI_OUT[] = "Can't open MIDI Out device.";
constexpr const char TEXT_ERASING[] = "Erasing Flash memory.";
constexpr const char TEXT_DATA_TRANSMIT[] = "Data transmit  %d / %d ";

// The title: the main dialog's caption for instance 1, the About box's text
// and the name of instance 1's lock; "%d" forms for instances 2 to 20.
constexpr const char TEXT_TITLE[] = "Korvex System Ver 1.12 Updater";
constexpr const char TEXT_TITLE_N[] = "Korvex System Ver 1.12 Updater (%d)";
constexpr const char TEXT_FIRMWARE_VERSION[] = "Korvex System Ver 1.12";
constexpr const char TEXT_TOO_MANY_INSTANCES[] =
    "It is forbidden to launch more than %d instance of this application.";
constexpr const char TEXT_ABOUT_CAPTION[] = "About Dravik/Solenne Updater";

// Asked when the window is closed while the device's flash is being
// written; Continue is the default.
constexpr const char TEXT_STOP_UPDATE[] =
    "The update is still running. Stopping now leaves the Korvex's flash partly written and "
    "the device in Version-up mode; run the update again to finish. Stop the update?";
constexpr const char TEXT_CONTINUE[] = "Continue";
constexpr const char TEXT_STOP[] = "Stop";

// Shown when the worker thread of an update cannot be started.
constexpr const char TEXT_CANT_START_UPDATE[] = "Can't start the update.";
// Shown when the placeholder image is to update a port that may be a real
// device's.
constexpr const char TEXT_PLACEHOLDER_IMAGE[] =
    "The firmware image is a placeholder, not firmware. It updates only the simulated "
    "Korvex and pseudo-terminals (such as korvex-sim's). To update a real device, give "
    "the firmware file that the device's maker publishes (--firmware FILE; in the web "
    "page, Firmware file), or build with -DKORVEX_FIRMWARE_IMAGE=<file>.";
// The same refusal in the dialogs, where the file is chosen in the window.
constexpr const char TEXT_PLACEHOLDER_IMAGE_DIALOG[] =
    "The firmware image is a placeholder, not firmware. It updates only the simulated "
    "Korvex and pseudo-terminals (such as korvex-sim's). To update a real device, choose "
    "the firmware file that the device's maker publishes with Firmware file..., or drop "
    "the file on this window.";
// Told when the device took every block but did not confirm the finish:
// the flash holds the whole image, the update is not complete.
constexpr const char TEXT_FINISH_UNCONFIRMED[] =
    "all %d blocks were written and acknowledged, but the Korvex did not confirm the finish";
constexpr const char TEXT_FINISH_UNCONFIRMED_NEXT[] =
    "run the update again: only a confirmed finish completes it";

// The text of an error box by its id; empty for an id that names none.
constexpr const char* ErrorText(int nTextId) {
  switch (nTextId) {
  case IDS_TIMEOUT1: return TEXT_TIMEOUT1;
  case IDS_TIMEOUT2: return TEXT_TIMEOUT2;
  case IDS_ILLEGAL_DEVICE: return TEXT_ILLEGAL_DEVICE;
  case IDS_SET_VERSIONUP_MODE: return TEXT_SET_VERSIONUP_MODE;
  case IDS_TRANSFER_ERROR: return TEXT_TRANSFER_ERROR;
  case IDS_IN_PROGRESS: return TEXT_IN_PROGRESS;
  case IDS_CANT_OPEN_MIDI_IN: return TEXT_CANT_OPEN_MIDI_IN;
  case IDS_CANT_OPEN_MIDI_OUT: return TEXT_CANT_OPEN_MIDI_OUT;
  case IDS_CANT_START_UPDATE: return TEXT_CANT_START_UPDATE;
  case IDS_PLACEHOLDER_IMAGE: return TEXT_PLACEHOLDER_IMAGE;
  default: return "";
  }
}
