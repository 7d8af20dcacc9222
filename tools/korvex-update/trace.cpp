#include "tools/korvex-update/trace.h"

#include "platform/midi_driver.h"
#include "tools/korvex-update/trace_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

CTrace::~CTrace() = default;

namespace {

// How a write of the trace failed, as "it ..." says it: a descriptor that
// was closed when the program started cannot be written (signal_watch.h).
std::string FailedWhy(int nError) {
  return nError == EBADF ? "is closed" : std::string("failed: ") + std::strerror(nError);
}

} // namespace

bool CTrace::OpenTrace(const std::string& strPath, COutputWriter& output,
                              std::string& strError) {
  m_strTracePath = strPath;
  if (strPath == "-") {
    m_pTraceWriter = &output;
    m_fdTrace = 1;
    return true;
  }
  CTraceFile file;
  if (!OpenTraceFile(strPath, file, strError))
    return false;
  m_fdTrace = file.fd;
  m_bTraceEmptiable = file.bEmptiable;
  m_pOwnTraceWriter = std::make_unique<COutputWriter>();
  // Its thread may be held in a write at the end: the file closes after it.
  m_pOwnTraceWriter->CloseWhenDone(file.fd);
  m_pTraceWriter = m_pOwnTraceWriter.get();
  m_pTraceWriter->SetFailureHandler([this](int, int nError) { OnTraceWriteFailed(nError); });
  return true;
}

void CTrace::OnTraceWriteFailed(int nError) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // After the erase the update goes on; the trace stops there.
    if (m_bEraseSent) {
      m_bTraceStopped = true;
      return;
    }
    FailTrace("it " + FailedWhy(nError));
  }
  m_wake();
}

bool CTrace::StartTrace() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Only a file of this user's has contents to empty: a device or a pipe
  // takes lines as they come, and another user's file is not ours to empty.
  return !m_bTraceEmptiable || ftruncate(m_fdTrace, 0) == 0;
}

void CTrace::SetTraceStallLimit(uint32_t nMs) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_nTraceStallMs = nMs;
}

void CTrace::SetEraseHandler(std::function<void()> onErase) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_onErase = std::move(onErase);
}

void CTrace::StopWaiting() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bStopping = true;
  }
  if (m_pTraceWriter)
    m_pTraceWriter->Cancel();
}

bool CTrace::BlockErase() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bEraseSent)
    return false;
  m_bEraseBlocked = true;
  return true;
}

std::string CTrace::TraceError() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strTraceError;
}

void CTrace::FailTrace(const std::string& strWhy) {
  if (m_strTraceError.empty())
    m_strTraceError = strWhy;
}

bool CTrace::Trace(const std::string& strLine, bool bWait, bool bErase) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_strTraceError.empty())
      return false;
    if (m_bTraceStopped) {
      ++m_nLostLines;
      m_nLostBytes += strLine.size();
      return true;
    }
  }
  const bool bQueued = m_pTraceWriter->Write(m_fdTrace, strLine);
  bool bShown = bQueued;
  bool bHeld = false; // the wait for the trace ended, with nothing lost
  std::string strWhy = "takes no more bytes";
  if (bQueued && bWait) {
    // Before the erase nothing goes out that the trace does not show.
    bShown = m_pTraceWriter->FlushUnlessCancelled(m_fdTrace, m_nTraceStallMs);
    const COutputStreamState state = m_pTraceWriter->State(m_fdTrace);
    if (state.nError != 0)
      strWhy = FailedWhy(state.nError);
    else if (!bShown)
      strWhy = "took no bytes for " + std::to_string(m_nTraceStallMs) + " ms";
    bHeld = !bShown && state.nError == 0 && state.nDropped == 0;
    bShown = bShown && state.nError == 0 && state.nDropped == 0;
  }
  if (bShown)
    return true;
  bool bStopped;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bEraseSent && !bErase) {
      m_bTraceStopped = true;
      return true;
    }
    // The erase does not go out: the flash holds what it held.
    if (bErase)
      m_bEraseSent = false;
    // A run being stopped ended the wait: the message stays back, and the
    // trace has not failed.
    bStopped = bHeld && m_bStopping;
    if (!bStopped)
      FailTrace("it " + strWhy);
  }
  // The message's line may still reach the trace: what follows it says it
  // was not sent.
  if (bWait)
    m_pTraceWriter->Write(m_fdTrace,
                          std::to_string(ElapsedMs()) + " FAILED not sent: " +
                              (bStopped ? "the update was stopped" : "the trace " + strWhy) + "\n",
                          true);
  if (!bStopped)
    m_wake();
  return false;
}

bool CTrace::EndTrace(uint32_t nStallMs, uint32_t nLimitMs, uint64_t& nLostLines) {
  nLostLines = 0;
  if (!m_pTraceWriter)
    return true;
  uint64_t nLostBytes;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    nLostLines = m_nLostLines;
    nLostBytes = m_nLostBytes;
  }
  const COutputStreamState before = m_pTraceWriter->State(m_fdTrace);
  nLostLines += before.nDroppedWrites;
  nLostBytes += before.nDropped;
  const bool bNote = nLostLines > 0;
  if (bNote)
    m_pTraceWriter->Write(m_fdTrace,
                          std::to_string(ElapsedMs()) + " LOST " + std::to_string(nLostLines) +
                              " lines (" + std::to_string(nLostBytes) +
                              " bytes) were not traced: the trace stopped taking them after "
                              "the erase\n",
                          true);
  const bool bWritten = m_pTraceWriter->Flush(nStallMs, nLimitMs);
  const COutputStreamState after = m_pTraceWriter->State(m_fdTrace);
  // What is still queued, or was dropped since, never reached the trace;
  // lines go in order, so an unwritten note is the last of them.
  const uint64_t nUnwritten =
      after.nQueuedWrites + after.nDroppedWrites - before.nDroppedWrites;
  nLostLines += nUnwritten > 0 && bNote ? nUnwritten - 1 : nUnwritten;
  return bWritten && nLostLines == 0 && after.nError == 0;
}

long long CTrace::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               m_start)
      .count();
}

namespace {

std::string HexLine(long long nMs, const char* pszWhat, const CWireMessage& message) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string strLine = std::to_string(nMs) + pszWhat;
  strLine.reserve(strLine.size() + 3 * message.nCount + 1);
  for (size_t i = 0; i < message.nCount; ++i) {
    strLine += ' ';
    strLine += HEX[message.pData[i] >> 4];
    strLine += HEX[message.pData[i] & 15];
  }
  return strLine + '\n';
}

} // namespace

bool CTrace::OnSending(const CWireMessage& message) {
  std::unique_lock<std::mutex> lock(m_lock);
  const bool bErase = message.kind == WireMessageKind::Erase && !m_bEraseSent;
  if (bErase && m_bEraseBlocked)
    return false;
  // What the program sends before the erase (the erase's own included) goes
  // out once the trace has it.
  const bool bWait = bErase || !m_bEraseSent;
  m_bEraseSent = m_bEraseSent || bErase;
  const std::function<void()> onErase = bErase ? m_onErase : nullptr;
  lock.unlock();
  const bool bGoes = !m_pTraceWriter || Trace(HexLine(ElapsedMs(), " OUT", message), bWait, bErase);
  if (bGoes && onErase)
    onErase();
  return bGoes;
}

void CTrace::OnWireMessage(const CWireMessage& message) {
  if (!m_pTraceWriter)
    return;
  // The device's messages are never held up.
  if (!message.bSent)
    Trace(HexLine(ElapsedMs(), " IN", message));
  else if (!message.bOpened)
    Trace(std::to_string(ElapsedMs()) + " FAILED opening the MIDI OUT port: " +
          MidiResultText(message.nResult) + "\n");
  else if (message.nResult != MIDI_OK)
    Trace(std::to_string(ElapsedMs()) + " FAILED " + MidiResultText(message.nResult) + "\n");
}

