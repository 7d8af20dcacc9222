// The System Exclusive messages exchanged with the device: the bytes they
// are made of and the model codes accepted.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t SYSEX_START = 0xF0;
constexpr uint8_t SYSEX_END = 0xF7;
constexpr uint8_t UNIVERSAL_NON_REAL_TIME = 0x7E;
constexpr uint8_t GENERAL_INFORMATION = 0x06;
constexpr uint8_t IDENTITY_REQUEST = 0x01;
constexpr uint8_t IDENTITY_REPLY = 0x02;
constexpr uint8_t MANUFACTURER_ID = 0x52;
constexpr uint8_t DEVICE_CHANNEL = 0x00;

constexpr uint8_t CMD_REPLY = 0x00;
constexpr uint8_t CMD_ERASE = 0x01;
constexpr uint8_t CMD_DATA_BLOCK = 0x02;
constexpr uint8_t CMD_BLOCK_REQUEST = 0x03;
constexpr uint8_t CMD_FINISH = 0x04;
constexpr uint8_t CMD_RESERVED5 = 0x05;

// Result byte of the reply message that the program sends.
constexpr uint8_t STATUS_REJECTED = 1;

constexpr uint8_t ACCEPTED_MODEL_CODES[] = {0x53};

// The buffer that an update object assembles its messages in.
constexpr size_t SEND_BUFFER_SIZE = 65536;

bool IsAcceptedModel(uint8_t byCode);

// Reads a 7-bit-group field of nGroups bytes, least significant first,
// modulo 2^32.
uint32_t Read7BitField(const uint8_t* pField, int nGroups);
// Writes nValue as nGroups 7-bit groups, least significant first.
void Write7BitField(uint8_t* pField, uint32_t nValue, int nGroups);
