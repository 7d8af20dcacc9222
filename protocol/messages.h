// The layouts of the messages other than the data block (protocol/data_block.h),
// written once for the program, the simulated device and korvex-update: the
// command header, the reply and the identity reply. Every message starts
// with F0 and ends with F7.
#pragma once

#include "protocol/sysex_catalogue.h"

#include <array>
#include <cstddef>
#include <cstdint>

// A command message: F0 52 <channel> <model code> <command> ...
constexpr size_t MODEL_CODE_BYTE = 3;
constexpr size_t COMMAND_BYTE = 4;
// The bytes that decide a message's form ([0]..[4]).
constexpr uint32_t FORM_BYTES = COMMAND_BYTE + 1;
// The erase and the finish: the header and F7.
constexpr size_t COMMAND_LENGTH = FORM_BYTES + 1;
using CommandBytes = std::array<uint8_t, COMMAND_LENGTH>;
constexpr CommandBytes MakeCommand(uint8_t byModel, uint8_t byCommand) {
  return {SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL, byModel, byCommand, SYSEX_END};
}

// The reply: the header with CMD_REPLY, the status, F7.
constexpr size_t REPLY_STATUS_BYTE = 5;
constexpr size_t REPLY_LENGTH = 7;
// A reply is read as far as its status.
constexpr uint32_t REPLY_BYTES = REPLY_STATUS_BYTE + 1;
using ReplyBytes = std::array<uint8_t, REPLY_LENGTH>;
constexpr ReplyBytes MakeReply(uint8_t byModel, uint8_t byStatus) {
  return {SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL, byModel, CMD_REPLY, byStatus, SYSEX_END};
}

// The identity reply: F0 7E <channel> 06 02, the manufacturer, the family
// code and the member code (two bytes each, low first; the family code's low
// byte is the model code), four ASCII characters of software revision, F7.
constexpr size_t IDENTITY_SUB_ID_BYTE = 4;
constexpr size_t IDENTITY_MANUFACTURER_BYTE = 5;
constexpr size_t IDENTITY_FAMILY_BYTE = 6;
constexpr size_t IDENTITY_MODEL_BYTE = IDENTITY_FAMILY_BYTE;
constexpr size_t IDENTITY_MEMBER_BYTE = 8;
constexpr size_t IDENTITY_CODE_BYTES = 2;
constexpr size_t IDENTITY_REVISION_BYTE = 10;
constexpr size_t IDENTITY_REVISION_BYTES = 4;
constexpr uint32_t IDENTITY_REPLY_LENGTH = 15;
// An identity reply is read as far as its model code.
constexpr uint32_t IDENTITY_REPLY_BYTES = IDENTITY_MODEL_BYTE + 1;
using IdentityReplyBytes = std::array<uint8_t, IDENTITY_REPLY_LENGTH>;
// szRevision: four characters.
constexpr IdentityReplyBytes MakeIdentityReply(uint8_t byModel, uint8_t byFamilyHigh,
                                               uint8_t byMemberLow, uint8_t byMemberHigh,
                                               const char (&szRevision)[IDENTITY_REVISION_BYTES + 1]) {
  return {SYSEX_START,
          UNIVERSAL_NON_REAL_TIME,
          DEVICE_CHANNEL,
          GENERAL_INFORMATION,
          IDENTITY_REPLY,
          MANUFACTURER_ID,
          byModel,
          byFamilyHigh,
          byMemberLow,
          byMemberHigh,
          static_cast<uint8_t>(szRevision[0]),
          static_cast<uint8_t>(szRevision[1]),
          static_cast<uint8_t>(szRevision[2]),
          static_cast<uint8_t>(szRevision[3]),
          SYSEX_END};
}
static_assert(IDENTITY_REVISION_BYTE + IDENTITY_REVISION_BYTES + 1 == IDENTITY_REPLY_LENGTH);

// An identity reply as received: its first bytes, up to
// IDENTITY_REPLY_LENGTH, and how many there are (at least
// IDENTITY_REPLY_BYTES: the model code is there).
struct IdentityReplyRecord {
  uint8_t abyBytes[IDENTITY_REPLY_LENGTH] = {};
  uint32_t nLength = 0;
};
