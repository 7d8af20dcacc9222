// Splits a raw MIDI byte stream (a pty, a serial line) into whole System
// Exclusive messages for the simulated device. Real-time bytes inside a
// message are left out, short messages and stray bytes between messages are
// ignored, and a message cut off by another status byte is dropped.
#pragma once

#include "platform/midi_byte_reader.h"
#include "protocol/sysex_catalogue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CSysExDeframer : private CMidiByteSink {
public:
  using MessageFn = std::function<void(const uint8_t* pData, size_t nCount)>;

  // fnMessage gets each whole message, F0..F7; a message longer than
  // nMaxLength bytes is dropped whole, so a stream without F7 cannot grow
  // without bound.
  explicit CSysExDeframer(MessageFn fnMessage, size_t nMaxLength = SEND_BUFFER_SIZE);

  // Takes the bytes in any split of the stream.
  void Feed(const uint8_t* pData, size_t nCount);

private:
  void OnShortMsg(uint32_t nMsg) override;
  void OnSysExBytes(const uint8_t* pData, size_t nCount) override;
  void OnSysExEnd() override;
  void OnSysExCut() override;
  void Discard();

  MessageFn m_fnMessage;
  const size_t m_nMaxLength;
  CMidiByteReader m_reader;
  std::vector<uint8_t> m_message;
  bool m_bOverflow = false;
};
