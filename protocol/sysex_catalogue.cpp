// The outbound messages' stored forms and the send operations that fill them
// in. Every message is assembled in g_sendBuffer (or sent from its stored
// form) and sent under g_sendLock, so the worker's and the dispatcher's
// messages never mix; nothing is allocated on the way.
#include "protocol/sysex_catalogue.h"

#include "app/vantor_updator_dlg.h"
#include "protocol/messages.h"

#include <cstring>

std::atomic<uint8_t> g_modelCode{ACCEPTED_MODEL_CODES[0]};
uint8_t g_sendBuffer[SEND_BUFFER_SIZE];
std::mutex g_sendLock;

namespace {
constexpr uint8_t IDENTITY_REQUEST_FORM[] = {SYSEX_START, UNIVERSAL_NON_REAL_TIME, DEVICE_CHANNEL,
                                             GENERAL_INFORMATION, IDENTITY_REQUEST, SYSEX_END};
// The model byte carries the accepted model code once SetIdentityModel has
// run; written and read under g_sendLock.
IdentityReplyBytes g_identityReplyForm = MakeIdentityReply(0x00, 0x00, 0x00, 0x00, "1000");

// Copies an assembled message into g_sendBuffer and sends it from there. The
// caller holds g_sendLock.
template <size_t N> void SendAssembled(CVantorUpdatorDlg& dlg, const std::array<uint8_t, N>& msg) {
  std::memcpy(g_sendBuffer, msg.data(), N);
  dlg.SendSysEx(g_sendBuffer, static_cast<int>(N));
}
} // namespace

bool IsAcceptedModel(uint8_t byCode) {
  for (uint8_t byAccepted : ACCEPTED_MODEL_CODES) {
    if (byAccepted == byCode)
      return true;
  }
  return false;
}

uint32_t Read7BitField(const uint8_t* pField, int nGroups) {
  uint32_t nValue = 0;
  for (int k = 0; k < nGroups; ++k)
    nValue |= uint32_t(pField[k]) << (7 * k);
  return nValue;
}

void Write7BitField(uint8_t* pField, uint32_t nValue, int nGroups) {
  for (int k = 0; k < nGroups; ++k)
    pField[k] = static_cast<uint8_t>((nValue >> (7 * k)) & 0x7F);
}

size_t AssembleCommand(const uint8_t* pForm, size_t nLength) {
  std::memcpy(g_sendBuffer, pForm, nLength);
  g_sendBuffer[MODEL_CODE_BYTE] = g_modelCode;
  return nLength;
}

void SetIdentityModel(uint8_t byCode) {
  std::lock_guard<std::mutex> lock(g_sendLock);
  g_identityReplyForm[IDENTITY_MODEL_BYTE] = byCode;
}

int CVantorUpdatorDlg::SendIdentityRequest() {
  std::lock_guard<std::mutex> lock(g_sendLock);
  return SendSysEx(IDENTITY_REQUEST_FORM, sizeof IDENTITY_REQUEST_FORM);
}

void CVantorUpdatorDlg::SendIdentityReply() {
  std::lock_guard<std::mutex> lock(g_sendLock);
  SendSysEx(g_identityReplyForm.data(), static_cast<int>(g_identityReplyForm.size()));
}

void CVantorUpdatorDlg::SendReply(uint8_t byResult) {
  std::lock_guard<std::mutex> lock(g_sendLock);
  SendAssembled(*this, MakeReply(g_modelCode, byResult));
}

void CVantorUpdatorDlg::SendErase() {
  std::lock_guard<std::mutex> lock(g_sendLock);
  SendAssembled(*this, MakeCommand(g_modelCode, CMD_ERASE));
}

void CVantorUpdatorDlg::SendFinish() {
  std::lock_guard<std::mutex> lock(g_sendLock);
  SendAssembled(*this, MakeCommand(g_modelCode, CMD_FINISH));
}
