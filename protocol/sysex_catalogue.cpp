// The outbound messages' stored forms and the send operations that fill them
// in. Every message is assembled in g_sendBuffer (or sent from its stored
// form) and sent under g_sendLock, so the worker's and the dispatcher's
// messages never mix; nothing is allocated on the way.
#include "protocol/sysex_catalogue.h"

#include "app/vantor_updator_dlg.h"

#include <cstring>

// Starts as an accepted code, so commands can be matched and answered before any device has
// identified itself. RunUpdate replaces it with the reported code; it is atomic because the worker
// writes it while the dispatcher compares against it.
std::atomic<uint8_t> g_modelCode{ACCEPTED_MODEL_CODES[0]};
// Reused without clearing: bytes of a longer earlier message may remain after a shorter one, so
// only the length passed to SendSysEx bounds a message.
uint8_t g_sendBuffer[SEND_BUFFER_SIZE];
// Not recursive: code that holds it must not call the Send operations below, which take it
// themselves.
std::mutex g_sendLock;

namespace {
constexpr uint8_t IDENTITY_REQUEST_FORM[] = {SYSEX_START, UNIVERSAL_NON_REAL_TIME, DEVICE_CHANNEL,
                                             GENERAL_INFORMATION, IDENTITY_REQUEST, SYSEX_END};
// Byte [6] carries the accepted model code once SetIdentityModel has run;
// written and read under g_sendLock.
constexpr int IDENTITY_MODEL_BYTE = 6;
uint8_t g_identityReplyForm[] = {SYSEX_START, UNIVERSAL_NON_REAL_TIME, DEVICE_CHANNEL,
                                 GENERAL_INFORMATION, IDENTITY_REPLY, MANUFACTURER_ID,
                                 0x00, 0x00, 0x00, 0x00, '1', '0', '0', '0', SYSEX_END};
constexpr uint8_t REPLY_FORM[] = {SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL, 0x00, CMD_REPLY,
                                  0x00, SYSEX_END};
constexpr uint8_t ERASE_FORM[] = {SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL, 0x00, CMD_ERASE,
                                  SYSEX_END};
constexpr uint8_t FINISH_FORM[] = {SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL, 0x00, CMD_FINISH,
                                   SYSEX_END};
// Sits between the command at [4] and SYSEX_END at [6], the same place where PollInbound reads a
// reply's status.
constexpr int RESULT_BYTE = 5;
} // namespace

bool IsAcceptedModel(uint8_t byCode) {
  for (uint8_t byAccepted : ACCEPTED_MODEL_CODES) {
    if (byAccepted == byCode)
      return true;
  }
  return false;
}

// The bytes 00 48 give 0x48 << 7 = 0x2400. Bytes are not masked, so each must be below 0x80 or it
// spills into the next group; nGroups may be at most 5, as a sixth would shift by 35 bits.
uint32_t Read7BitField(const uint8_t* pField, int nGroups) {
  uint32_t nValue = 0;
  for (int k = 0; k < nGroups; ++k)
    nValue |= uint32_t(pField[k]) << (7 * k);
  return nValue;
}

// 0xA0000 in four groups becomes 00 00 28 00, since 0x28 << 14 is 0xA0000. The mask keeps the high
// bit clear, as SysEx data bytes require; bits beyond the last group are lost.
void Write7BitField(uint8_t* pField, uint32_t nValue, int nGroups) {
  for (int k = 0; k < nGroups; ++k)
    pField[k] = static_cast<uint8_t>((nValue >> (7 * k)) & 0x7F);
}

size_t AssembleCommand(const uint8_t* pForm, size_t nLength) {
  std::memcpy(g_sendBuffer, pForm, nLength);
  // Must follow the copy, which would put the form's 0x00 back.
  g_sendBuffer[MODEL_CODE_BYTE] = g_modelCode;
  return nLength;
}

void SetIdentityModel(uint8_t byCode) {
  // The dispatcher may be sending this form at the same moment.
  std::lock_guard<std::mutex> lock(g_sendLock);
  g_identityReplyForm[IDENTITY_MODEL_BYTE] = byCode;
}

// Passes on SendSysEx's result, because IdentifyDevice takes -1 to mean that the output could not
// be opened.
int CVantorUpdatorDlg::SendIdentityRequest() {
  std::lock_guard<std::mutex> lock(g_sendLock);
  return SendSysEx(IDENTITY_REQUEST_FORM, sizeof IDENTITY_REQUEST_FORM);
}

void CVantorUpdatorDlg::SendIdentityReply() {
  std::lock_guard<std::mutex> lock(g_sendLock);
  SendSysEx(g_identityReplyForm, sizeof g_identityReplyForm);
}

void CVantorUpdatorDlg::SendReply(uint8_t byResult) {
  std::lock_guard<std::mutex> lock(g_sendLock);
  const size_t nLength = AssembleCommand(REPLY_FORM, sizeof REPLY_FORM);
  // Written after the assembly, which resets this byte to the form's 0x00.
  g_sendBuffer[RESULT_BYTE] = byResult;
  SendSysEx(g_sendBuffer, static_cast<int>(nLength));
}

void CVantorUpdatorDlg::SendErase() {
  std::lock_guard<std::mutex> lock(g_sendLock);
  // The argument is evaluated before the call, so the buffer is filled by the time SendSysEx reads
  // it.
  SendSysEx(g_sendBuffer, static_cast<int>(AssembleCommand(ERASE_FORM, sizeof ERASE_FORM)));
}

void CVantorUpdatorDlg::SendFinish() {
  std::lock_guard<std::mutex> lock(g_sendLock);
  // With model code 0x53 this sends F0 52 00 53 04 F7.
  SendSysEx(g_sendBuffer, static_cast<int>(AssembleCommand(FINISH_FORM, sizeof FINISH_FORM)));
}
