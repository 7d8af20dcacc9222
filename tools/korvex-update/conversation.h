// What korvex-update follows of the conversation with the device: the trace
// file, a port that went away or that another program holds, the first send
// that failed, and what an error message, an interrupted update or the
// final summary needs to know (how far the update got, the block on the
// wire, the device's last status).
#pragma once

#include "tools/korvex-update/message_tap.h"
#include "tools/korvex-update/output_writer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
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
  // that cannot start leaves an earlier trace as it was (trace_file.h);
  // "-" is standard output, written by output (the terminal's writer, so
  // that its lines and the trace's keep their order); a file has a writer
  // of its own. False, with strError saying why, when it cannot be used.
  bool OpenTrace(const std::string& strPath, COutputWriter& output, std::string& strError);
  // Empties the trace file as the run starts; false when that fails.
  bool StartTrace();
  // How long the trace may take to take a line before a message sent
  // before the erase goes out (the reply time limit).
  void SetTraceStallLimit(uint32_t nMs);
  // Called on any thread when a port goes away or the trace fails before
  // the erase: whoever watches the run looks again.
  void SetWake(std::function<void()> onChange);
  // The run is being stopped: a send waiting for the trace waits no more
  // and its message stays back (a line after its own says so); the trace's
  // end still waits for what is left to be written.
  void StopWaiting();
  // Keeps the erase from going out, unless it already has: true when it
  // has not (and now will not), so that a run ended now changed nothing.
  bool BlockErase();
  // Ends the trace: where lines were lost after the erase its last line
  // says how many; then waits (at most nStallMs without progress, nLimitMs
  // in all) for it to be written. True when the trace holds every line.
  bool EndTrace(uint32_t nStallMs, uint32_t nLimitMs);

  // The trace: "MS OUT bytes" as a message starts to go out, "MS IN bytes"
  // as one arrives, "MS FAILED reason" after a send that failed (sends never
  // overlap: it is the last OUT line's), "MS FAILED opening the MIDI OUT
  // port: reason" when the output could not be opened for a message. What
  // was sent is what the trace says: before the erase a message goes out
  // only once the trace has taken every line before it and its own, and
  // once the trace cannot be written before the erase, no message goes out. After the
  // erase nothing the trace does holds up the device: lines that find no
  // room are dropped, and the trace stops there.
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
  // Empty while the trace is written, else why it failed before the erase.
  std::string TraceError();

private:
  long long ElapsedMs() const;
  // Queues a line of the trace; false when it cannot go where it belongs
  // before the erase (then the trace has failed). bWait: a message about
  // to go out before the erase, which waits until the trace has taken its
  // line; bErase: the erase's own.
  bool Trace(const std::string& strLine, bool bWait = false, bool bErase = false);
  // The trace failed before the erase, for strWhy.
  void FailTrace(const std::string& strWhy);
  void Wake();
  // Follows the update's steps (m_lock held); true when a refused block is
  // about to go out again, with *pResend filled in.
  bool Follow(bool bSent, const uint8_t* pData, size_t nCount, CResend* pResend);

  std::mutex m_lock; // guards the members below, up to the atomics
  COutputWriter* m_pTraceWriter = nullptr; // nullptr without a trace
  std::unique_ptr<COutputWriter> m_pOwnTraceWriter;
  int m_fdTrace = -1;
  bool m_bTraceEmptiable = false;
  uint32_t m_nTraceStallMs = 30000;
  std::string m_strTraceError;
  bool m_bTraceStopped = false; // lines were lost after the erase: no more are written
  bool m_bStopping = false;     // StopWaiting was called
  uint64_t m_nLostLines = 0;    // lines the trace did not take once stopped
  uint64_t m_nLostBytes = 0;
  std::function<void()> m_onChange;
  std::function<void(const CResend&)> m_onResend;
  CConversationState m_state;
  bool m_bBlockTaken = false; // the block last sent was acknowledged
  bool m_bEraseTraced = false; // the erase's line has been traced
  bool m_bEraseBlocked = false; // the run ends before the erase: it does not go out
  // The start of the message going out: enough to say what it is.
  uint8_t m_abyLastSent[12] = {};
  size_t m_nLastSent = 0;
  std::string m_strFailedSend;
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The block's number in the update (1 to BLOCK_COUNT) from its flash address.
int BlockNumber(uint32_t nAddress);
extern const int BLOCK_COUNT;

// What a message is, for a person: "the identity request", "the erase",
// "block 3 of 36 at 0xA4800", ...
std::string DescribeMessage(const uint8_t* pData, size_t nCount);
