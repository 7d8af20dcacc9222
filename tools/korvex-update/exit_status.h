// korvex-update's exit statuses: one for each way an update can end.
#pragma once

#include "app/firmware_choice.h" // 13 to 18: what is wrong with a firmware file

constexpr int EXIT_COMPLETED = 0;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_PORT = 3;
constexpr int EXIT_TIMEOUT = 4;
constexpr int EXIT_ILLEGAL_DEVICE = 5;
constexpr int EXIT_NOT_UPDATE_MODE = 6;
constexpr int EXIT_TRANSFER = 7;
constexpr int EXIT_INSTANCES = 8;
constexpr int EXIT_PLACEHOLDER = 9;
constexpr int EXIT_FAILED = 10; // any other failure
constexpr int EXIT_LOCK_FOLDER = 11; // no folder can keep the instance locks
constexpr int EXIT_DECLINED = 12; // the erase was not confirmed at the prompt
constexpr int EXIT_NO_KORVEX = 19; // --all found no Korvex to update
// Ended by a signal: 128 + its number, as the shell reports it (Ctrl-C 130,
// SIGTERM 143).
constexpr int EXIT_SIGNAL_BASE = 128;

// The exit status for the error (IDS_* of res/texts.h) that ended an update.
int ExitStatusForError(int nTextId);
