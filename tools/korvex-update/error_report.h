// A failure as korvex-update reports it. The system's text stays the first
// line on standard error and the "text" of the JSON error event; beside it
// stand details, each a line on standard error ("  port: ...") and a field
// of the JSON event: which port (id, name, system name), the operating
// system's reason, the block and its address, the device's status, and the
// next step where there is one. Everything that knows something about a
// failure adds it here.
#pragma once

#include "tools/korvex-update/conversation.h"

#include <cstdint>
#include <string>
#include <vector>

class CErrorReport {
public:
  CErrorReport(int nCode, std::string strText);

  // A detail: its line on standard error (without the indent) and its field
  // in the JSON event, strJsonValue already JSON.
  void Add(const std::string& strKey, const std::string& strJsonValue, const std::string& strLine);
  // A detail "key: value" whose JSON value is the value, as a string.
  void AddText(const std::string& strKey, const std::string& strValue);

  int Code() const { return m_nCode; }
  const std::string& Text() const { return m_strText; }
  // The text, then one indented line per detail, each ending in a newline.
  std::string Lines() const;
  // One line of JSON without its newline.
  std::string Json() const;

private:
  struct CDetail {
    std::string m_strKey;
    std::string m_strJson;
    std::string m_strLine;
  };
  int m_nCode;
  std::string m_strText;
  std::vector<CDetail> m_details;
};

// A port an update uses, as the lists and the operating system know it.
struct CPortInfo {
  int nId = -1;
  std::string strName;
  std::string strSystemName; // a path, "hw:C,D,S"; empty for the simulated one
  bool bSimulated = false;
  std::string strOpenFailure; // why its last open failed, when it did
};

// What a failure's report is made from.
struct CFailureContext {
  CPortInfo in;
  CPortInfo out;
  CConversationState conversation;
  std::vector<uint8_t> identity; // the last identity reply, as long as it came
  std::string strFailedSend;     // "sending ... failed: ...", when a send failed
  uint32_t nReplyTimeLimitMs = 0;
  uint32_t nEraseTimeLimitMs = 0; // WAIT_INFINITE: none
};

// The report of an update that ended with the system's text strText.
CErrorReport DescribeFailure(int nTextId, const std::string& strText,
                             const CFailureContext& context);

// What an update that ends now leaves on the device: nothing changed, the
// flash partly written, or every block taken and the finish unconfirmed.
std::string DeviceState(const CConversationState& conversation);
// The next step after an update that ends now: "run the update again", with
// why where the device was changed.
std::string NextAfter(const CConversationState& conversation);

// The report of a port whose device went away while it was open.
CErrorReport DescribePortGone(bool bInput, const CFailureContext& context);

// "PORT" as a detail names it: 3 "USB Audio Device" (hw:1,0,0).
std::string PortLine(const CPortInfo& port);
std::string PortJson(const CPortInfo& port);
// A time limit as people read it: "30 s", "1.5 s".
std::string Seconds(uint32_t nMs);
// "0xA9000"
std::string Hex(uint32_t nValue);

// strText as a JSON string literal, quotes included.
std::string JsonString(const std::string& strText);
