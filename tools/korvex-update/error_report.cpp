#include "tools/korvex-update/error_report.h"

#include "cli/option_table.h"
#include "platform/event.h"
#include "protocol/data_block.h"
#include "protocol/firmware_image.h"
#include "protocol/messages.h"
#include "protocol/sysex_catalogue.h"
#include "protocol/update_sequence.h"
#include "res/texts.h"
#include "tools/korvex-update/exit_status.h"

#include <cstdio>
#include <string_view>

CErrorReport::CErrorReport(int nCode, std::string strText)
    : m_nCode(nCode), m_strText(std::move(strText)) {}

void CErrorReport::Add(const std::string& strKey, const std::string& strJsonValue,
                       const std::string& strLine, const std::string& strText) {
  m_details.push_back({strKey, strJsonValue, strLine, strText});
}

void CErrorReport::AddText(const std::string& strKey, const std::string& strValue) {
  Add(strKey, JsonString(strValue), strKey + ": " + strValue, strValue);
}

std::string CErrorReport::TextOf(const std::string& strKey) const {
  for (const CDetail& detail : m_details)
    if (detail.m_strKey == strKey)
      return detail.m_strText;
  return {};
}

namespace {

constexpr const char PROGRAM_PREFIX[] = "korvex-update: ";

} // namespace

std::string WithoutProgramName(const std::string& strText) {
  return strText.rfind(PROGRAM_PREFIX, 0) == 0 ? strText.substr(sizeof PROGRAM_PREFIX - 1)
                                               : strText;
}

std::string CErrorReport::Lines() const {
  // The program's name before the text, as before its other messages (the
  // system's texts and the firmware file's come without it); a paragraph is
  // wrapped there, and stays whole in the JSON.
  const std::string strFirst = PROGRAM_PREFIX + WithoutProgramName(m_strText);
  std::string strLines = m_bParagraph ? WrapWords("", strFirst, 0) : strFirst + "\n";
  for (const CDetail& detail : m_details)
    if (!detail.m_strLine.empty())
      strLines += "  " + detail.m_strLine + "\n";
  return strLines;
}

std::string CErrorReport::Json() const {
  std::string strJson = "{\"event\":\"error\",\"code\":" + std::to_string(m_nCode) +
                        ",\"text\":" + JsonString(m_strText);
  // Each detail brings its own leading comma, so a report without details still closes as a valid
  // object.
  for (const CDetail& detail : m_details)
    strJson += ",\"" + detail.m_strKey + "\":" + detail.m_strJson;
  return strJson + "}";
}

namespace {

// The length of the well-formed UTF-8 sequence that text starts with (1 to
// 4 bytes), its code point in nCodePoint; 0 when the first byte starts none
// (a stray byte, a sequence cut short, an overlong form, a surrogate).
size_t ReadUtf8(std::string_view text, uint32_t& nCodePoint) {
  const auto Byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char byLead = Byte(0);
  nCodePoint = byLead;
  if (byLead < 0x80)
    return 1;
  size_t nLength;
  uint32_t nLowest;
  if ((byLead & 0xE0) == 0xC0) {
    nLength = 2, nLowest = 0x80, nCodePoint = byLead & 0x1Fu;
  } else if ((byLead & 0xF0) == 0xE0) {
    nLength = 3, nLowest = 0x800, nCodePoint = byLead & 0x0Fu;
  } else if ((byLead & 0xF8) == 0xF0) {
    nLength = 4, nLowest = 0x10000, nCodePoint = byLead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < nLength)
    return 0;
  for (size_t i = 1; i < nLength; ++i) {
    if ((Byte(i) & 0xC0) != 0x80)
      return 0;
    nCodePoint = (nCodePoint << 6) | (Byte(i) & 0x3Fu);
  }
  const bool bSurrogate = nCodePoint >= 0xD800 && nCodePoint <= 0xDFFF;
  return nCodePoint < nLowest || nCodePoint > 0x10FFFF || bSurrogate ? 0 : nLength;
}

bool IsUtf8(std::string_view text) {
  uint32_t nCodePoint;
  for (size_t i = 0, n; i < text.size(); i += n)
    if ((n = ReadUtf8(text.substr(i), nCodePoint)) == 0)
      return false;
  return true;
}

void AppendEscape(std::string& strTo, const char* pszFormat, unsigned nValue) {
  char szEscape[8];
  std::snprintf(szEscape, sizeof szEscape, pszFormat, nValue);
  strTo += szEscape;
}

} // namespace

std::string JsonString(const std::string& strText) {
  std::string strJson = "\"";
  uint32_t nCodePoint;
  for (size_t i = 0, n; i < strText.size(); i += n) {
    n = ReadUtf8(std::string_view(strText).substr(i), nCodePoint);
    if (n == 0) {
      // JSON is UTF-8: a byte that is no part of a character stands as the
      // replacement character (PortJson keeps a name's exact bytes).
      strJson += "\xEF\xBF\xBD";
      n = 1;
    } else if (nCodePoint == '"' || nCodePoint == '\\') {
      strJson += '\\';
      strJson += char(nCodePoint);
    } else if (nCodePoint < 0x20) {
      AppendEscape(strJson, "\\u%04x", nCodePoint);
    } else {
      strJson.append(strText, i, n);
    }
  }
  return strJson + "\"";
}

std::string ShownName(const std::string& strName) {
  std::string strShown;
  uint32_t nCodePoint;
  for (size_t i = 0, n; i < strName.size(); i += n) {
    n = ReadUtf8(std::string_view(strName).substr(i), nCodePoint);
    if (n == 0) {
      AppendEscape(strShown, "\\x%02x", static_cast<unsigned char>(strName[i]));
      n = 1;
      continue;
    }
    switch (nCodePoint) {
    case '\n':
      strShown += "\\n";
      break;
    case '\r':
      strShown += "\\r";
      break;
    case '\t':
      strShown += "\\t";
      break;
    case '"':
    case '\\':
      strShown += '\\';
      strShown += char(nCodePoint);
      break;
    default:
      if (nCodePoint < 0x20 || nCodePoint == 0x7F)
        AppendEscape(strShown, "\\x%02x", nCodePoint);
      else if (nCodePoint >= 0x80 && nCodePoint < 0xA0)
        // The C1 controls: a terminal may take U+009B for the start of a command.
        AppendEscape(strShown, "\\u%04x", nCodePoint);
      else
        strShown.append(strName, i, n);
    }
  }
  return strShown;
}

std::string Seconds(uint32_t nMs) {
  char szText[32];
  // Whole seconds drop the decimal: 30000 gives "30 s", 1500 gives "1.5 s", and 1960 rounds to
  // "2.0 s".
  if (nMs % 1000 == 0)
    std::snprintf(szText, sizeof szText, "%u s", nMs / 1000);
  else
    std::snprintf(szText, sizeof szText, "%.1f s", nMs / 1000.0);
  return szText;
}

std::string Hex(uint32_t nValue) {
  char szText[16];
  std::snprintf(szText, sizeof szText, "0x%X", nValue);
  return szText;
}

std::string PortLine(const CPortInfo& port) {
  std::string strLine = std::to_string(port.nId) + " \"" + ShownName(port.strName) + "\"";
  if (port.bSimulated)
    strLine += " (simulated)";
  else if (!port.strSystemName.empty() && port.strSystemName != port.strName)
    strLine += " (" + ShownName(port.strSystemName) + ")";
  return strLine;
}

std::string JsonName(const std::string& strKey, const std::string& strName) {
  std::string strJson = "\"" + strKey + "\":" + JsonString(strName);
  if (IsUtf8(strName))
    return strJson;
  // The bytes themselves, in hex as the trace shows bytes: a path that is
  // not UTF-8 names its file only so.
  strJson += ",\"" + strKey + "_bytes\":\"";
  for (size_t i = 0; i < strName.size(); ++i)
    AppendEscape(strJson, i > 0 ? " %02X" : "%02X", static_cast<unsigned char>(strName[i]));
  return strJson + "\"";
}

std::string PortJson(const CPortInfo& port) {
  std::string strJson = "{\"id\":" + std::to_string(port.nId) + "," + JsonName("name", port.strName);
  if (!port.strSystemName.empty()) {
    strJson += ',';
    strJson += JsonName("system", port.strSystemName);
  }
  if (port.bSimulated)
    strJson += ",\"simulated\":true";
  return strJson + "}";
}

namespace {

constexpr const char NEXT_LIST[] =
    "korvex-update --list shows the ports; name them with --in and --out, or --port PATH";
constexpr const char NEXT_AGAIN[] = "run the update again";
constexpr const char PARTLY_WRITTEN[] =
    "the Korvex's flash is partly written and the device stays in Version-up mode";

void AddPort(CErrorReport& report, const char* pszKey, const char* pszTitle,
             const CPortInfo& port) {
  // A negative id, the default of CPortInfo, means no port was chosen. The key is still written,
  // with null as its value.
  if (port.nId < 0)
    report.Add(pszKey, "null", std::string(pszTitle) + ": none selected");
  else
    report.Add(pszKey, PortJson(port), std::string(pszTitle) + ": " + PortLine(port));
}

// The status value the device answered strWhat with.
void AddStatus(CErrorReport& report, const std::string& strWhat, int nStatus) {
  report.Add("status", std::to_string(nStatus),
             "status: " + std::to_string(nStatus) + ", the device's answer to " + strWhat);
}

void AddBlock(CErrorReport& report, uint32_t nAddress, const std::string& strMore = {}) {
  // The text line carries the address in hexadecimal, the separate JSON field in decimal: 0xA9000
  // is written there as 692224.
  report.Add("block", std::to_string(BlockNumber(nAddress)),
             "block: " + std::to_string(BlockNumber(nAddress)) + " of " +
                 std::to_string(BLOCK_COUNT) + " at " + Hex(nAddress) + strMore);
  report.Add("address", std::to_string(nAddress), std::string());
}

// A detail that reads as a sentence of its own.
void AddSentence(CErrorReport& report, const std::string& strText) {
  report.Add("detail", JsonString(strText), strText);
}

// A reply that did not come in the time limit.
void AddSilence(CErrorReport& report, const CFailureContext& context, const std::string& strWhat,
                uint32_t nMs) {
  const std::string strPort = context.in.bSimulated || context.in.strSystemName.empty()
                                  ? context.in.strName
                                  : context.in.strSystemName;
  if (!context.account.bReceivedAny)
    AddSentence(report, "nothing came back from " + ShownName(strPort) + " in " + Seconds(nMs));
  else
    AddSentence(report, "no reply to " + strWhat + " came back in " + Seconds(nMs));
}

// Every block taken: what is missing is the finish's confirmation.
bool AllBlocksTaken(const CRunAccount& account) {
  return account.nBlocksAcknowledged == BLOCK_COUNT;
}

// What the device holds, as a sentence of its own.
void AddDeviceState(CErrorReport& report, const CRunAccount& account) {
  const std::string strState = DeviceState(account);
  report.Add("device", JsonString(strState), strState);
}

// The send that failed, if one did, comes first: it is most likely why.
void AddFailedSend(CErrorReport& report, const CRunAccount& account) {
  if (!account.strFailedSend.empty())
    report.Add("send", JsonString(account.strFailedSend), account.strFailedSend);
}

} // namespace

std::string DeviceState(const CRunAccount& account) {
  if (!account.EraseSent())
    return "nothing on the Korvex was changed";
  if (!AllBlocksTaken(account))
    return PARTLY_WRITTEN;
  char szText[160];
  std::snprintf(szText, sizeof szText, TEXT_FINISH_UNCONFIRMED, account.nBlocksAcknowledged);
  return szText;
}

std::string NextAfter(const CRunAccount& account) {
  if (!account.EraseSent())
    return NEXT_AGAIN;
  if (AllBlocksTaken(account))
    return TEXT_FINISH_UNCONFIRMED_NEXT;
  return std::string(PARTLY_WRITTEN) + ": " + NEXT_AGAIN;
}

CErrorReport DescribeOpenFailure(bool bInput, const CFailureContext& context) {
  CErrorReport report(EXIT_PORT, ErrorText(bInput ? IDS_CANT_OPEN_MIDI_IN : IDS_CANT_OPEN_MIDI_OUT));
  const CRunAccount& account = context.account;
  AddFailedSend(report, account);
  const CPortInfo& port = bInput ? context.in : context.out;
  AddPort(report, bInput ? "in" : "out", bInput ? "MIDI IN" : "MIDI OUT", port);
  if (bInput ? account.bInBusy : account.bOutBusy) {
    constexpr const char BUSY[] = "busy: another program holds it";
    report.Add("reason", JsonString(BUSY),
               "another program holds the port " + ShownName(port.strName) +
                   (port.strOpenFailure.empty() ? "" : " (" + port.strOpenFailure + ")"),
               BUSY);
    if (!port.strOpenFailure.empty())
      report.Add("holder", JsonString(port.strOpenFailure), std::string());
  } else if (!port.strOpenFailure.empty()) {
    report.AddText("reason", port.strOpenFailure);
  }
  report.AddText("next", NEXT_LIST);
  return report;
}

CErrorReport DescribeFailure(const CUpdateEvent& failed, const CFailureContext& context) {
  if (failed.cause == UpdateCause::CantOpenOut)
    return DescribeOpenFailure(false, context);
  CErrorReport report(ExitStatusForError(failed.nTextId), ErrorText(failed.nTextId));
  const CRunAccount& account = context.account;
  AddFailedSend(report, account);
  AddPort(report, "in", "MIDI IN", context.in);
  AddPort(report, "out", "MIDI OUT", context.out);
  const std::string strAgain = NextAfter(account);
  switch (failed.step) {
  case SequenceStep::Identifying:
    if (failed.cause == UpdateCause::NoReply) {
      AddSilence(report, context, "the identity request", context.nReplyTimeLimitMs);
      report.AddText("next", "check that the Korvex is connected and switched on and that "
                             "--in and --out name its ports (--list shows them)");
      break;
    }
    // A device that refused to identify itself has no model code to blame.
    if (failed.cause == UpdateCause::IllegalModel) {
      char szLine[128];
      std::snprintf(szLine, sizeof szLine,
                    "the device reports model code 0x%02X; this updater accepts 0x%02X",
                    failed.byModel, ACCEPTED_MODEL_CODES[0]);
      report.Add("model", std::to_string(failed.byModel), szLine);
    } else {
      AddStatus(report, "the identity request", failed.nStatus);
    }
    report.AddText("next", "connect the Korvex and name its ports with --in and --out "
                           "(--identify shows what a port answers)");
    break;
  case SequenceStep::Erasing:
    if (failed.cause == UpdateCause::NoReply) {
      AddSilence(report, context, "the erase", context.nEraseTimeLimitMs);
      report.AddText("next", strAgain);
      break;
    }
    AddStatus(report, "the erase", failed.nStatus);
    report.AddText("next", failed.cause == UpdateCause::NotUpdateMode
                               ? "put the Korvex in Version-up mode and run the update again"
                               : strAgain);
    break;
  case SequenceStep::Transferring:
    if (failed.cause == UpdateCause::NoReply) {
      AddBlock(report, account.nBlockAddress);
      AddSilence(report, context, "the block", context.nReplyTimeLimitMs);
    } else {
      AddBlock(report, account.nBlockAddress,
               ", refused " + std::to_string(account.nBlockSends) + " times");
      report.Add("sends", std::to_string(account.nBlockSends), std::string());
      AddStatus(report, "the block", failed.nStatus);
    }
    report.AddText("next", strAgain);
    break;
  case SequenceStep::Finishing:
    AddDeviceState(report, account);
    if (failed.cause == UpdateCause::NoReply)
      AddSentence(report, "no reply to the finish message came back in " +
                              Seconds(context.nReplyTimeLimitMs));
    else
      AddStatus(report, "the finish message", failed.nStatus);
    report.AddText("next", strAgain);
    break;
  }
  return report;
}

CErrorReport DescribePlaceholderRefusal(const CFailureContext& context) {
  CErrorReport report(EXIT_PLACEHOLDER, ErrorText(IDS_PLACEHOLDER_IMAGE));
  report.AsParagraph();
  AddPort(report, "in", "MIDI IN", context.in);
  AddPort(report, "out", "MIDI OUT", context.out);
  return report;
}

CErrorReport DescribePortGone(bool bInput, const CFailureContext& context) {
  const CPortInfo& port = bInput ? context.in : context.out;
  CErrorReport report(EXIT_TIMEOUT, "the port " + ShownName(port.strName) +
                                        " went away: device unplugged or switched off?");
  const CRunAccount& account = context.account;
  AddFailedSend(report, account);
  AddPort(report, bInput ? "in" : "out", bInput ? "MIDI IN" : "MIDI OUT", port);
  if (AllBlocksTaken(account))
    AddDeviceState(report, account);
  report.AddText("next", std::string("connect it and switch it on") +
                             (account.EraseSent() ? "; " : ", then ") + NextAfter(account));
  return report;
}

const int BLOCK_COUNT = int((IMAGE_SIZE + BLOCK_LENGTH - 1) / BLOCK_LENGTH);

int BlockNumber(uint32_t nAddress) { return int((nAddress - FLASH_BASE) / BLOCK_LENGTH) + 1; }

std::string DescribeMessage(const uint8_t* pData, size_t nCount) {
  if (nCount == 0 || pData[0] != SYSEX_START)
    return "a short message";
  if (nCount >= 5 && pData[1] == UNIVERSAL_NON_REAL_TIME && pData[3] == GENERAL_INFORMATION) {
    if (pData[4] == IDENTITY_REQUEST)
      return "the identity request";
    if (pData[4] == IDENTITY_REPLY)
      return "the identity reply";
  }
  if (nCount >= 5 && pData[1] == MANUFACTURER_ID) {
    switch (pData[4]) {
    case CMD_REPLY:
      return "a reply";
    case CMD_ERASE:
      return "the erase";
    case CMD_FINISH:
      return "the finish";
    case CMD_DATA_BLOCK:
      if (CBlockRange range; ReadBlockHeader(pData, nCount, range)) {
        const uint32_t nAddress = range.m_nAddress;
        char szBlock[64];
        const uint32_t nOffset = nAddress - FLASH_BASE;
        // A block of the update's own sequence has its number; one that
        // answers a device's request is named by its address alone.
        if (nAddress >= FLASH_BASE && nAddress < FLASH_END && nOffset % BLOCK_LENGTH == 0)
          std::snprintf(szBlock, sizeof szBlock, "block %u of %d at 0x%X",
                        nOffset / BLOCK_LENGTH + 1, BLOCK_COUNT, nAddress);
        else
          std::snprintf(szBlock, sizeof szBlock, "the data block at 0x%X", nAddress);
        return szBlock;
      }
      break;
    default:
      break;
    }
  }
  return "a SysEx message";
}
