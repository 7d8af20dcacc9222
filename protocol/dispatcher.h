// What the dispatcher records of the device's replies (in the hub's
// m_nReplyStatus) for the update sequence to read.
#pragma once

#include <cstdint>

// Reply status values.
constexpr int32_t STATUS_OK = 0;
constexpr int32_t STATUS_NOT_UPDATE_MODE = 11;
constexpr int32_t STATUS_CLOSING = 255;

// The identity reply's full length: the longest part of one that is kept.
constexpr uint32_t IDENTITY_REPLY_LENGTH = 15;

// The last identity reply the dispatcher recorded: its first bytes, up to
// IDENTITY_REPLY_LENGTH, and how many there are (at least 7: the model code
// at [6] is there).
struct IdentityReplyRecord {
  uint8_t abyBytes[IDENTITY_REPLY_LENGTH] = {};
  uint32_t nLength = 0;
};
