// A failure as korvex-update reports it. The system's text stays the first
// line on standard error (after "korvex-update: ") and the "text" of the
// JSON error event; beside it
// stand details, each a line on standard error ("  port: ...") and a field
// of the JSON event: which port (id, name, system name), the operating
// system's reason, the block and its address, the device's status, and the
// next step where there is one. Everything that knows something about a
// failure adds it here.
#pragma once

#include "engine/update_event.h"

#include <cstdint>
#include <string>
#include <vector>

class CErrorReport {
public:
  CErrorReport(int nCode, std::string strText);

  // A detail: its line on standard error (without the indent) and its field
  // in the JSON event, strJsonValue already JSON; strText, when the value is
  // a text, is what TextOf gives.
  void Add(const std::string& strKey, const std::string& strJsonValue, const std::string& strLine,
           const std::string& strText = std::string());
  // A detail "key: value" whose JSON value is the value, as a string.
  void AddText(const std::string& strKey, const std::string& strValue);

  int Code() const { return m_nCode; }
  const std::string& Text() const { return m_strText; }
  // The value of the detail strKey added with AddText; empty when none.
  std::string TextOf(const std::string& strKey) const;
  // A text of several sentences (the placeholder's refusal): wrapped within
  // 80 columns on standard error. Others stay one line, for grep.
  void AsParagraph() { m_bParagraph = true; }
  // The text after "korvex-update: " (once), then one indented line per
  // detail, each ending in a newline.
  std::string Lines() const;
  // One line of JSON without its newline.
  std::string Json() const;

private:
  struct CDetail {
    std::string m_strKey;
    std::string m_strJson;
    std::string m_strLine;
    std::string m_strText; // AddText's value
  };
  int m_nCode;
  std::string m_strText;
  bool m_bParagraph = false;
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

// What korvex-update knows of one device's run: kept from its update's
// events and from the results of its sends and opens, never from the bytes.
struct CRunAccount {
  SequenceStep step = SequenceStep::Identifying;
  DeviceLeft left = DeviceLeft::Untouched;
  bool bReceivedAny = false; // any message came back at all
  int nLastStatus = -1;      // the device's status in its last answer, -1 before one
  uint32_t nBlockAddress = 0; // the block last sent, and how often it was sent
  int nBlockSends = 0;
  int nBlocksSent = 0; // distinct blocks sent
  int nBlocksAcknowledged = 0;
  int nResends = 0;
  bool bInGone = false; // the device of an open port went away
  bool bOutGone = false;
  bool bInBusy = false; // another program held the port at its last open
  bool bOutBusy = false;
  // The first send that failed and why ("sending block 3 of 36 at 0xA4800
  // failed: ..."); empty when none failed.
  std::string strFailedSend;
  bool EraseSent() const { return left != DeviceLeft::Untouched; }
};

// What a failure's report is made from.
struct CFailureContext {
  CPortInfo in;
  CPortInfo out;
  CRunAccount account;
  std::vector<uint8_t> identity; // the last identity reply, as long as it came
  uint32_t nReplyTimeLimitMs = 0;
  uint32_t nEraseTimeLimitMs = 0; // WAIT_INFINITE: none
};

// The report of an update that ended on the failure failed (a Failed
// event), its text the system's for failed.nTextId.
CErrorReport DescribeFailure(const CUpdateEvent& failed, const CFailureContext& context);
// The report of a port that could not be opened: the input (bInput) before
// the update starts, or the output for the identity request.
CErrorReport DescribeOpenFailure(bool bInput, const CFailureContext& context);

// What an update that ends now leaves on the device: nothing changed, the
// flash partly written, or every block taken and the finish unconfirmed.
std::string DeviceState(const CRunAccount& account);
// The next step after an update that ends now: "run the update again", with
// why where the device was changed.
std::string NextAfter(const CRunAccount& account);

// The report of a placeholder image refused for ports that may be a real
// device's.
CErrorReport DescribePlaceholderRefusal(const CFailureContext& context);

// The report of a port whose device went away while it was open.
CErrorReport DescribePortGone(bool bInput, const CFailureContext& context);

// The blocks of an update, and a block's number (1 to BLOCK_COUNT) from its
// flash address.
extern const int BLOCK_COUNT;
int BlockNumber(uint32_t nAddress);
// What a message is, for a person: "the identity request", "the erase",
// "block 3 of 36 at 0xA4800", ...
std::string DescribeMessage(const uint8_t* pData, size_t nCount);

// "PORT" as a detail names it: 3 "USB Audio Device" (hw:1,0,0).
std::string PortLine(const CPortInfo& port);
std::string PortJson(const CPortInfo& port);
// A time limit as people read it: "30 s", "1.5 s".
std::string Seconds(uint32_t nMs);
// "0xA9000"
std::string Hex(uint32_t nValue);

// The text without "korvex-update: " before it, where it has that.
std::string WithoutProgramName(const std::string& strText);

// strText as a JSON string literal, quotes included: always UTF-8, a byte
// that is no part of a UTF-8 character replaced by U+FFFD.
std::string JsonString(const std::string& strText);
// "KEY":"NAME" for a name or a path; one that is not UTF-8 adds
// "KEY_bytes":"62 61 FF" with its exact bytes.
std::string JsonName(const std::string& strKey, const std::string& strName);
// A name (a port's, a path) as plain output shows it: newlines, control
// characters (C0 and C1), quotes, backslashes and bytes that are not UTF-8
// escaped as in C ("\n", "\x1b", "\xff"), so that no name moves the
// terminal's cursor or breaks a line.
std::string ShownName(const std::string& strName);
