// What korvex-update follows of the conversation with the device: the trace
// file, a port that went away or that another program holds, and the first
// send that failed.
#pragma once

#include "app/vantor_updator_dlg.h"
#include "tools/korvex-update/message_tap.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

class CConversation : public CMessageObserver {
public:
  CConversation() = default;
  ~CConversation() override;
  CConversation(const CConversation&) = delete;
  CConversation& operator=(const CConversation&) = delete;

  // Opens the trace file for writing without emptying it, so that a run
  // that cannot start leaves an earlier trace as it was; false (errno set)
  // when it cannot be opened.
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
  void OnPortBusy(bool bInput) override { (bInput ? m_bInBusy : m_bOutBusy) = true; }

  bool PortGone() const { return m_bInGone || m_bOutGone; }
  // "the port PORT went away: ...", the port named as the hub's list does.
  std::string PortGoneText(const CVantorUpdatorDlg& dlg) const;
  // After "Can't open MIDI In device." (or Out): the line that says another
  // program holds the port (another updater, most likely); empty when it
  // was not so.
  std::string BusyPortText(const CVantorUpdatorDlg& dlg, const std::string& strError) const;
  // The first send that failed and why ("sending block 3 of 36 at 0xA4800
  // failed: ..."); empty when none failed.
  std::string FailedSendText();
  // 0 while the trace is written, else the errno of the first failure.
  int TraceError() const { return m_nTraceError; }

private:
  long long ElapsedMs() const;
  // Notes a failed write of the trace (m_lock held).
  void CheckTrace();

  std::mutex m_lock; // guards the members below, up to the atomics
  std::FILE* m_pTrace = nullptr;
  // The start of the message going out: enough to say what it is.
  uint8_t m_abyLastSent[12] = {};
  size_t m_nLastSent = 0;
  std::string m_strFailedSend;
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  std::atomic<int> m_nTraceError{0};
  std::atomic<bool> m_bInBusy{false};
  std::atomic<bool> m_bOutBusy{false};
  std::atomic<bool> m_bInGone{false};
  std::atomic<bool> m_bOutGone{false};
};

// What a message is, for a person: "the identity request", "the erase",
// "block 3 of 36 at 0xA4800", ...
std::string DescribeMessage(const uint8_t* pData, size_t nCount);
