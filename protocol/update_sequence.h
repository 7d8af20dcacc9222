// The update sequence's fixed sizes and its timing.
#pragma once

#include "platform/event.h"

#include <cstdint>

constexpr int32_t BLOCK_LENGTH = 0x2400;
constexpr int MAX_BLOCK_SENDS = 7;

// The time limits, the pause after each block and the poll period. The
// program uses the defaults; tests shorten them.
struct UpdateTiming {
  uint32_t nReplyTimeoutMs = 30000;
  // The erase waits as long as the device takes unless a script bounds it.
  uint32_t nEraseTimeoutMs = WAIT_INFINITE;
  uint32_t nBlockPauseMs = 10;
  uint32_t nPollPeriodMs = 50;
  // The dispatcher runs only on the poll period's ticks, for a device that
  // needs the old pacing; otherwise also as soon as a message has arrived.
  bool bPaced = false;
};
