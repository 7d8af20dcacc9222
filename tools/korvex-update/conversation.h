// What korvex-update follows of the conversation with the device: the trace
// file, a port that went away or that another program holds, the first send
// that failed, and what an error message, an interrupted update or the
// final summary needs to know (how far the update got, the block on the
// wire, the device's last status).
#pragma once

#include "tools/korvex-update/message_tap.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

// The steps of an update, by the last command sent.
enum class UpdateStep { None, Identify, Erase, Block, Finish };

struct CConversationState {
  UpdateStep step = UpdateStep::None;
  bool bReceivedAny = false;  // any message came back at all
  bool bEraseSent = false;    // the device's flash may no longer hold what it held
  int nLastStatus = -1;       // status byte of the device's last reply, -1 before one
  uint32_t nBlockAddress = 0; // the block last sent, and how often it was sent
  int nBlockSends = 0;
  int nBlocksSent = 0;         // distinct blocks sent
  int nBlocksAcknowledged = 0; // blocks the device took
  int nResends = 0;
  bool bInGone = false; // the device of an open port went away
  bool bOutGone = false;
  bool bInBusy = false; // another program held the port at its last open
  bool bOutBusy = false;
};

// A refused block about to go out again.
struct CResend {
  uint32_t nAddress;
  int nStatus; // what the device answered the last send
  int nSend;   // this send's number, 2 .. MAX_BLOCK_SENDS
};

class CConversation : public CMessageObserver {
public:
  CConversation() = default;
  ~CConversation() override;
  CConversation(const CConversation&) = delete;
  CConversation& operator=(const CConversation&) = delete;

  // Opens the trace file for writing without emptying it, so that a run
  // that cannot start leaves an earlier trace as it was; "-" is standard
  // output. False (errno set) when it cannot be opened.
  bool OpenTrace(const std::string& strPath);
  // Empties the trace file as the run starts; false when that fails.
  bool StartTrace();

  // The trace: "MS OUT bytes" as a message starts to go out, "MS IN bytes"
  // as one arrives, "MS FAILED reason" after a send that failed (sends never
  // overlap: it is the last OUT line's), "MS FAILED opening the MIDI OUT
  // port: reason" when the output could not be opened for a message. What
  // was sent is what the trace says: once the trace cannot be written, no
  // message goes out.
  bool OnMessage(bool bSent, const uint8_t* pData, size_t nCount) override;
  void OnSendFailed(int nResult) override;
  void OnOpenFailed(int nResult) override;
  void OnPortGone(bool bInput) override;
  void OnPortBusy(bool bInput) override;

  // Called (on the sending thread) before a refused block goes out again.
  void SetResendHandler(std::function<void(const CResend&)> onResend);
  CConversationState State();
  // The first send that failed and why ("sending block 3 of 36 at 0xA4800
  // failed: ..."); empty when none failed.
  std::string FailedSendText();
  // 0 while the trace is written, else the errno of the first failure.
  int TraceError() const { return m_nTraceError; }

private:
  long long ElapsedMs() const;
  // Notes a failed write of the trace (m_lock held).
  void CheckTrace();
  // Follows the update's steps (m_lock held); true when a refused block is
  // about to go out again, with *pResend filled in.
  bool Follow(bool bSent, const uint8_t* pData, size_t nCount, CResend* pResend);

  std::mutex m_lock; // guards the members below, up to the atomics
  std::FILE* m_pTrace = nullptr;
  bool m_bTraceOwned = false; // not standard output
  std::function<void(const CResend&)> m_onResend;
  CConversationState m_state;
  bool m_bBlockTaken = false; // the block last sent was acknowledged
  // The start of the message going out: enough to say what it is.
  uint8_t m_abyLastSent[12] = {};
  size_t m_nLastSent = 0;
  std::string m_strFailedSend;
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  std::atomic<int> m_nTraceError{0};
};

// The block's number in the update (1 to BLOCK_COUNT) from its flash address.
int BlockNumber(uint32_t nAddress);
extern const int BLOCK_COUNT;

// What a message is, for a person: "the identity request", "the erase",
// "block 3 of 36 at 0xA4800", ...
std::string DescribeMessage(const uint8_t* pData, size_t nCount);
