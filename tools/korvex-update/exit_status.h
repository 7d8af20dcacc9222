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
// 13 to 18: a firmware file that cannot be used (app/firmware_choice.h).
constexpr int EXIT_NO_KORVEX = 19; // --all found no Korvex to update
// The update completed, but what it wrote could not all be shown: standard
// output or error was closed or failed on the way (a pipe's reader gone,
// the terminal hung up), so its result may not have reached anyone.
constexpr int EXIT_OUTPUT_LOST = 20;
// The update completed, but the trace is incomplete: it stopped taking
// bytes after the erase; its last line, where it could be written, says
// how much was lost.
constexpr int EXIT_TRACE_INCOMPLETE = 21;
// Ended by a signal: 128 + its number, as the shell reports it (Ctrl-C 130,
// SIGTERM 143).
constexpr int EXIT_SIGNAL_BASE = 128;

// The exit status for the error (IDS_* of res/texts.h) that ended an update.
int ExitStatusForError(int nTextId);
