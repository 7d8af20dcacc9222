/*
 * Turns a failed update into a report that prints either as indented text or as one JSON object.
 * DescribeFailure and DescribePortGone start a CErrorReport from the failure context and append
 * details through small helpers, each detail carrying both its text line and its JSON field. Lines
 * and Json later walk that same list, so the order of the Add calls is the order of the output in
 * both. DeviceState and NextAfter read the conversation to tell what the flash holds and what to
 * do next.
 */
#include "tools/korvex-update/error_report.h"

#include "app/vantor_updator_dlg.h"
#include "platform/event.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "res/texts.h"
#include "tools/korvex-update/exit_status.h"

#include <cstdio>

CErrorReport::CErrorReport(int nCode, std::string strText)
    : m_nCode(nCode), m_strText(std::move(strText)) {}

// Key and value go into the JSON exactly as given, so the key must need no escaping. A key added
// twice would appear twice; "event", "code" and "text" are already taken. An empty strLine makes
// the detail JSON-only.
void CErrorReport::Add(const std::string& strKey, const std::string& strJsonValue,
                       const std::string& strLine) {
  m_details.push_back({strKey, strJsonValue, strLine});
}

void CErrorReport::AddText(const std::string& strKey, const std::string& strValue) {
  Add(strKey, JsonString(strValue), strKey + ": " + strValue);
}

std::string CErrorReport::Lines() const {
  std::string strLines = m_strText + "\n";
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

std::string JsonString(const std::string& strText) {
  std::string strJson = "\"";
  // Unsigned, so that bytes from 0x80 up do not turn negative and fall into the control character
  // branch; they are copied unchanged.
  for (unsigned char ch : strText) {
    if (ch == '"' || ch == '\\') {
      strJson += '\\';
      strJson += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char szEscape[8];
      std::snprintf(szEscape, sizeof szEscape, "\\u%04x", ch);
      strJson += szEscape;
    } else {
      strJson += static_cast<char>(ch);
    }
  }
  return strJson + "\"";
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
  // The system name follows only when it adds something to the name; a simulated port is marked as
  // such instead.
  std::string strLine = std::to_string(port.nId) + " \"" + port.strName + "\"";
  if (port.bSimulated)
    strLine += " (simulated)";
  else if (!port.strSystemName.empty() && port.strSystemName != port.strName)
    strLine += " (" + port.strSystemName + ")";
  return strLine;
}

std::string PortJson(const CPortInfo& port) {
  // Optional fields are left out rather than set to null or false, so a reader has to test for
  // their presence.
  std::string strJson = "{\"id\":" + std::to_string(port.nId) +
                        ",\"name\":" + JsonString(port.strName);
  if (!port.strSystemName.empty())
    strJson += ",\"system\":" + JsonString(port.strSystemName);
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
  // The system name is preferred for a real port; a simulated port, or one without a system name,
  // goes by its listed name.
  const std::string strPort = context.in.bSimulated || context.in.strSystemName.empty()
                                  ? context.in.strName
                                  : context.in.strSystemName;
  // Complete silence is told apart from a port that did send something, just not the awaited
  // reply; only the second names the message.
  if (!context.conversation.bReceivedAny)
    AddSentence(report, "nothing came back from " + strPort + " in " + Seconds(nMs));
  else
    AddSentence(report, "no reply to " + strWhat + " came back in " + Seconds(nMs));
}

// Every block taken: what is missing is the finish's confirmation.
bool AllBlocksTaken(const CConversationState& conversation) {
  return conversation.nBlocksAcknowledged == BLOCK_COUNT;
}

// What the device holds, as a sentence of its own.
void AddDeviceState(CErrorReport& report, const CConversationState& conversation) {
  const std::string strState = DeviceState(conversation);
  report.Add("device", JsonString(strState), strState);
}

} // namespace

std::string DeviceState(const CConversationState& conversation) {
  // What counts is that the erase was sent, not that it was answered: from then on the flash is
  // taken as changed, even if no reply came.
  if (!conversation.bEraseSent)
    return "nothing on the Korvex was changed";
  if (!AllBlocksTaken(conversation))
    return PARTLY_WRITTEN;
  char szText[160];
  // The text is a format string with the acknowledged block count as its one argument, so a
  // rewording must keep its conversion in step with that.
  std::snprintf(szText, sizeof szText, TEXT_FINISH_UNCONFIRMED, conversation.nBlocksAcknowledged);
  return szText;
}

// Follows the same three cases as DeviceState, so a change to one belongs in the other. Only the
// middle case puts the reason before the advice.
std::string NextAfter(const CConversationState& conversation) {
  if (!conversation.bEraseSent)
    return NEXT_AGAIN;
  if (AllBlocksTaken(conversation))
    return TEXT_FINISH_UNCONFIRMED_NEXT;
  return std::string(PARTLY_WRITTEN) + ": " + NEXT_AGAIN;
}

CErrorReport DescribeFailure(int nTextId, const std::string& strText,
                             const CFailureContext& context) {
  // The text id sets the code here and picks the branch below. An id without a branch gets the
  // failed send, if there was one, and both ports, but no next step.
  CErrorReport report(ExitStatusForError(nTextId), strText);
  // The send that failed, if one did, comes first: it is most likely why.
  if (!context.strFailedSend.empty())
    report.Add("send", JsonString(context.strFailedSend), context.strFailedSend);
  const CConversationState& conversation = context.conversation;
  const bool bInFailed = nTextId == IDS_CANT_OPEN_MIDI_IN;
  // A port that would not open is the whole story: only that port is described, and the early
  // return keeps out the pair of ports added for other failures.
  if (bInFailed || nTextId == IDS_CANT_OPEN_MIDI_OUT) {
    const CPortInfo& port = bInFailed ? context.in : context.out;
    AddPort(report, bInFailed ? "in" : "out", bInFailed ? "MIDI IN" : "MIDI OUT", port);
    if (bInFailed ? conversation.bInBusy : conversation.bOutBusy) {
      // The JSON reason is a fixed phrase a script can compare, while the text line names the port
      // and adds the system's message in parentheses. JSON gets that message separately as
      // "holder".
      report.Add("reason", JsonString("busy: another program holds it"),
                 "another program holds the port " + port.strName +
                     (port.strOpenFailure.empty() ? "" : " (" + port.strOpenFailure + ")"));
      if (!port.strOpenFailure.empty())
        report.Add("holder", JsonString(port.strOpenFailure), std::string());
    }
    else if (!port.strOpenFailure.empty())
      report.AddText("reason", port.strOpenFailure);
    report.AddText("next", NEXT_LIST);
    return report;
  }
  AddPort(report, "in", "MIDI IN", context.in);
  AddPort(report, "out", "MIDI OUT", context.out);
  // Advice for failures that can come after the erase, so it mentions the partly written flash
  // when that applies.
  const std::string strAgain = NextAfter(conversation);
  if (nTextId == IDS_TIMEOUT1) {
    AddSilence(report, context, "the identity request", context.nReplyTimeLimitMs);
    report.AddText("next", "check that the Korvex is connected and switched on and that "
                           "--in and --out name its ports (--list shows them)");
  } else if (nTextId == IDS_TIMEOUT2) {
    // One text id covers both waits; the step tells them apart. The erase has its own time limit
    // and no block to name.
    if (conversation.step == UpdateStep::Erase) {
      AddSilence(report, context, "the erase", context.nEraseTimeLimitMs);
    } else {
      AddBlock(report, conversation.nBlockAddress);
      AddSilence(report, context, "the block", context.nReplyTimeLimitMs);
    }
    report.AddText("next", strAgain);
  } else if (nTextId == IDS_ILLEGAL_DEVICE) {
    // A device that refused to identify itself has no model code to blame,
    // though an earlier identity reply may be on record.
    const std::vector<uint8_t>& reply = context.identity;
    // Byte 6 holds the model code, so at least seven bytes are needed. An accepted model on record
    // is not to blame, and the device's status is then reported instead.
    if (reply.size() > 6 && !IsAcceptedModel(reply[6])) {
      char szLine[128];
      std::snprintf(szLine, sizeof szLine,
                    "the device reports model code 0x%02X; this updater accepts 0x%02X",
                    reply[6], ACCEPTED_MODEL_CODES[0]);
      // The text line shows the code in hexadecimal, the JSON field in decimal: 0x53 becomes 83.
      report.Add("model", std::to_string(reply[6]), szLine);
    } else if (conversation.nLastStatus >= 0) {
      AddStatus(report, "the identity request", conversation.nLastStatus);
    }
    report.AddText("next", "connect the Korvex and name its ports with --in and --out "
                           "(--identify shows what a port answers)");
  } else if (nTextId == IDS_SET_VERSIONUP_MODE) {
    AddStatus(report, "the erase", conversation.nLastStatus);
    report.AddText("next", "put the Korvex in Version-up mode and run the update again");
  } else if (nTextId == IDS_TRANSFER_ERROR) {
    // The step decides which message the status is said to answer; the advice after the switch is
    // shared.
    switch (conversation.step) {
    case UpdateStep::Block:
      AddBlock(report, conversation.nBlockAddress,
               ", refused " + std::to_string(conversation.nBlockSends) + " times");
      // The count already stands in the block's text line, so this one is for JSON alone: three
      // sends give "refused 3 times" and "sends":3.
      report.Add("sends", std::to_string(conversation.nBlockSends), std::string());
      AddStatus(report, "the block", conversation.nLastStatus);
      break;
    case UpdateStep::Finish:
      AddDeviceState(report, conversation);
      // Only a status above zero counts as an answer to the finish message; zero or less is
      // reported as silence.
      if (conversation.nLastStatus > 0)
        AddStatus(report, "the finish message", conversation.nLastStatus);
      else
        AddSentence(report, "no reply to the finish message came back in " +
                                Seconds(context.nReplyTimeLimitMs));
      break;
    // Any step other than Block or Finish is reported as a refused erase.
    default:
      AddStatus(report, "the erase", conversation.nLastStatus);
      break;
    }
    report.AddText("next", strAgain);
  }
  return report;
}

CErrorReport DescribePortGone(bool bInput, const CFailureContext& context) {
  const CPortInfo& port = bInput ? context.in : context.out;
  // A vanished port has no text id, so the status is set directly instead of through
  // ExitStatusForError.
  CErrorReport report(EXIT_TIMEOUT, "the port " + port.strName +
                                        " went away: device unplugged or switched off?");
  if (!context.strFailedSend.empty())
    report.Add("send", JsonString(context.strFailedSend), context.strFailedSend);
  AddPort(report, bInput ? "in" : "out", bInput ? "MIDI IN" : "MIDI OUT", port);
  const CConversationState& conversation = context.conversation;
  // With some blocks missing, the next step below already says the flash is partly written; only
  // the unconfirmed finish needs a detail of its own.
  if (AllBlocksTaken(conversation))
    AddDeviceState(report, conversation);
  // Before the erase this reads "connect it and switch it on, then run the update again";
  // afterwards a semicolon leads into the explanation from NextAfter.
  report.AddText("next", std::string("connect it and switch it on") +
                             (conversation.bEraseSent ? "; " : ", then ") + NextAfter(conversation));
  return report;
}
