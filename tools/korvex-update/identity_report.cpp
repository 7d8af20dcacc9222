#include "tools/korvex-update/identity_report.h"

#include "protocol/messages.h"
#include "protocol/sysex_catalogue.h"
#include "tools/korvex-update/error_report.h"

#include <cstdio>

namespace {

// True when the identity reply reaches byte nIndex (its closing F7 is no
// field).
bool HasField(const IdentityReplyRecord& reply, uint32_t nIndex) {
  // The length test comes first, so an empty reply never indexes byte -1. A seven-byte reply
  // ending in F7 has fields up to index 5; without the F7, index 6 counts too.
  const bool bEnded = reply.nLength > 0 && reply.abyBytes[reply.nLength - 1] == SYSEX_END;
  return nIndex + (bEnded ? 1 : 0) < reply.nLength;
}

std::string HexByte(uint8_t byValue) {
  char szHex[8];
  std::snprintf(szHex, sizeof szHex, "0x%02X", byValue);
  return szHex;
}

// A field in hexadecimal, "--" where the reply ended before it.
std::string HexField(const IdentityReplyRecord& reply, uint32_t nIndex) {
  return HasField(reply, nIndex) ? HexByte(reply.abyBytes[nIndex]) : "--";
}

// A field's bytes as the device sent them ("53 00"), null where the reply
// ended before them.
std::string JsonBytes(const IdentityReplyRecord& reply, uint32_t nFirst, uint32_t nCount) {
  std::string strHex;
  for (uint32_t i = nFirst; i < nFirst + nCount; ++i) {
    if (!HasField(reply, i))
      return "null";
    char szByte[4];
    std::snprintf(szByte, sizeof szByte, "%02X", reply.abyBytes[i]);
    if (i > nFirst)
      strHex += ' ';
    strHex += szByte;
  }
  return "\"" + strHex + "\"";
}

// A field of one or two bytes, least significant first, as a number.
std::string JsonNumber(const IdentityReplyRecord& reply, uint32_t nFirst, uint32_t nCount) {
  uint32_t nValue = 0;
  for (uint32_t i = 0; i < nCount; ++i) {
    if (!HasField(reply, nFirst + i))
      return "null";
    // The first byte is the lowest: 53 01 gives 83 + 256 = 339.
    nValue |= uint32_t(reply.abyBytes[nFirst + i]) << (8 * i);
  }
  return std::to_string(nValue);
}

} // namespace

std::string Revision(const IdentityReplyRecord& reply) {
  std::string strRevision;
  for (uint32_t i = IDENTITY_REVISION_BYTE; i < IDENTITY_REVISION_BYTE + IDENTITY_REVISION_BYTES;
       ++i) {
    const char ch = static_cast<char>(reply.abyBytes[i]);
    strRevision += !HasField(reply, i) ? '-' : (ch >= 0x20 && ch < 0x7F ? ch : '?');
  }
  return strRevision;
}

std::string IdentityText(const IdentityReplyRecord& reply, bool bJson) {
  const uint8_t byModel = reply.abyBytes[IDENTITY_MODEL_BYTE];
  const bool bAccepted = IsAcceptedModel(byModel);
  // Every field is a few characters long.
  char szText[1024];
  if (bJson) {
    std::snprintf(szText, sizeof szText, "{\"event\":\"identity\",\"manufacturer\":%s,\"model\":%u,\"accepted\":%s,"
                "\"family\":%s,\"member\":%s,\"revision\":%s,\"bytes\":{\"manufacturer\":%s,"
                "\"family\":%s,\"member\":%s,\"revision\":%s}}\n",
                JsonNumber(reply, IDENTITY_MANUFACTURER_BYTE, 1).c_str(), byModel,
                bAccepted ? "true" : "false",
                JsonNumber(reply, IDENTITY_FAMILY_BYTE, IDENTITY_CODE_BYTES).c_str(),
                JsonNumber(reply, IDENTITY_MEMBER_BYTE, IDENTITY_CODE_BYTES).c_str(),
                JsonString(Revision(reply)).c_str(),
                JsonBytes(reply, IDENTITY_MANUFACTURER_BYTE, 1).c_str(),
                JsonBytes(reply, IDENTITY_FAMILY_BYTE, IDENTITY_CODE_BYTES).c_str(),
                JsonBytes(reply, IDENTITY_MEMBER_BYTE, IDENTITY_CODE_BYTES).c_str(),
                JsonBytes(reply, IDENTITY_REVISION_BYTE, IDENTITY_REVISION_BYTES).c_str());
    return szText;
  }
  std::snprintf(szText, sizeof szText, "manufacturer: %s\n"
              "model code: %s (%s)\n"
              "family code: %s %s\n"
              "member code: %s %s\n"
              "software revision: %s\n",
              HexField(reply, IDENTITY_MANUFACTURER_BYTE).c_str(), HexByte(byModel).c_str(),
              bAccepted ? "accepted" : "not accepted", HexField(reply, IDENTITY_FAMILY_BYTE).c_str(),
              HexField(reply, IDENTITY_FAMILY_BYTE + 1).c_str(),
              HexField(reply, IDENTITY_MEMBER_BYTE).c_str(),
              HexField(reply, IDENTITY_MEMBER_BYTE + 1).c_str(), Revision(reply).c_str());
  return szText;
}
