// What the dispatcher records of the device's replies (in the hub's
// m_nReplyStatus) for the update sequence to read.
#pragma once

#include "protocol/messages.h"

#include <cstdint>

// Reply status values.
constexpr int32_t STATUS_OK = 0;
constexpr int32_t STATUS_NOT_UPDATE_MODE = 11;
constexpr int32_t STATUS_CLOSING = 255;
