// korvex-update's --trace: every message the update object sends and
// receives, as its wire record tells them, in a file or on standard output.
#pragma once

#include "engine/update_event.h"
#include "tools/korvex-update/output_writer.h"
#include "tools/korvex-update/wake_call.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CTrace : public CUpdateObserver {
public:
  CTrace() = default;
  ~CTrace() override;
  CTrace(const CTrace&) = delete;
  CTrace& operator=(const CTrace&) = delete;

  // Opens the trace file for writing without emptying it, so that a run
  // that cannot start leaves an earlier trace as it was (trace_file.h);
  // "-" is standard output, written by output (the terminal's writer, so
  // that its lines and the trace's keep their order); a file has a writer
  // of its own. False, with strError saying why, when it cannot be used.
  bool OpenTrace(const std::string& strPath, COutputWriter& output, std::string& strError);
  // Empties the trace file as the run starts; false when that fails.
  bool StartTrace();
  // A write of the trace failed with nError (errno): before the erase the
  // trace has failed, after it the trace stops there. For a trace on
  // standard output its writer's owner tells it; under that writer's lock.
  void OnTraceWriteFailed(int nError);
  // How long the trace may take to take a line before a message sent
  // before the erase goes out (the reply time limit).
  void SetTraceStallLimit(uint32_t nMs);
  // Called on any thread when the trace fails before the erase: whoever
  // watches the run looks again.
  void SetWake(std::function<void()> onChange) { m_wake.Set(std::move(onChange)); }
  // Called on the sending thread as the erase goes out, once its line is
  // in the trace: from here on the run is one that only the owner stops.
  void SetEraseHandler(std::function<void()> onErase);
  // The run is being stopped: a send waiting for the trace waits no more
  // and its message stays back (a line after its own says so); the trace's
  // end still waits for what is left to be written.
  void StopWaiting();
  // Keeps the erase from going out, unless it already has: true when it
  // has not (and now will not), so that a run ended now changed nothing.
  bool BlockErase();
  // Ends the trace: where lines were lost after the erase its last line
  // says how many; then waits (at most nStallMs without progress, nLimitMs
  // in all) for it to be written. True when the trace holds every line;
  // nLostLines: how many it does not hold, those still unwritten at the
  // end included.
  bool EndTrace(uint32_t nStallMs, uint32_t nLimitMs, uint64_t& nLostLines);
  // The trace's path as given ("-": standard output); empty without one.
  const std::string& TracePath() const { return m_strTracePath; }

  // The trace: "MS OUT bytes" as a message starts to go out, "MS IN bytes"
  // as one is read, "MS FAILED reason" after a send that failed (sends never
  // overlap: it is the last OUT line's), "MS FAILED opening the MIDI OUT
  // port: reason" when the output could not be opened for a message. What
  // was sent is what the trace says: before the erase a message goes out
  // only once the trace has taken every line before it and its own, and
  // once the trace cannot be written before the erase, no message goes out.
  // After the erase nothing the trace does holds up the device: lines that
  // find no room are dropped, and the trace stops there.
  bool OnSending(const CWireMessage& message) override;
  void OnWireMessage(const CWireMessage& message) override;
  void OnUpdateEvent(const CUpdateEvent&) override {}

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

  CWakeCall m_wake; // called with m_lock not held
  std::mutex m_lock; // guards the members below
  COutputWriter* m_pTraceWriter = nullptr; // nullptr without a trace
  std::unique_ptr<COutputWriter> m_pOwnTraceWriter;
  std::string m_strTracePath;
  int m_fdTrace = -1;
  bool m_bTraceEmptiable = false;
  uint32_t m_nTraceStallMs = 30000;
  std::string m_strTraceError;
  bool m_bTraceStopped = false; // lines were lost after the erase: no more are written
  bool m_bStopping = false;     // StopWaiting was called
  uint64_t m_nLostLines = 0;    // lines the trace did not take once stopped
  uint64_t m_nLostBytes = 0;
  std::function<void()> m_onErase;
  bool m_bEraseSent = false;    // the erase has gone out: the device may have changed
  bool m_bEraseBlocked = false; // the run ends before the erase: it does not go out
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

