#include "tools/korvex-update/output_writer.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

long long SystemWrite(int nStream, const char* pData, size_t nCount) {
#if defined(_WIN32)
  const int n = _write(nStream, pData, static_cast<unsigned>(nCount));
#else
  const ssize_t n = write(nStream, pData, nCount);
#endif
  return n < 0 ? -errno : n;
}

void CloseFd(int fd) {
#if defined(_WIN32)
  _close(fd);
#else
  close(fd);
#endif
}

using Clock = std::chrono::steady_clock;

} // namespace

// Everything the writer's thread uses: shared with it, so that a thread
// left in a write at the process's end touches nothing freed.
struct COutputWriter::CShared {
  struct CChunk {
    int nStream;
    std::string strBytes;
    size_t nDone = 0;
  };
  const size_t nCapacity;
  const WriteFn write;
  std::mutex lock;
  std::condition_variable changed; // a chunk queued, bytes taken, a stop
  std::deque<CChunk> queue;
  size_t nQueuedBytes = 0;
  uint64_t nEverQueued = 0;  // bytes queued since the start
  uint64_t nEverSettled = 0; // of those, written or dropped
  // A stream has been offered bytes, since offeredSince, and taken none.
  bool bOffered = false;
  Clock::time_point offeredSince;
  std::map<int, COutputStreamState> streams;
  std::function<void(int, int)> onFailure;
  std::vector<int> toClose; // descriptors closed as the thread ends
  bool bStop = false;
  bool bInWrite = false;
  bool bCancelled = false;

  CShared(size_t nCapacityIn, WriteFn writeIn)
      : nCapacity(nCapacityIn), write(writeIn ? std::move(writeIn) : WriteFn(SystemWrite)) {}

  // Drops every queued chunk of a failed stream (lock held).
  void DropStream(int nStream) {
    for (auto it = queue.begin(); it != queue.end();) {
      if (it->nStream != nStream) {
        ++it;
        continue;
      }
      Settle(*it, true);
      it = queue.erase(it);
    }
  }
  // Accounts for a chunk leaving the queue (lock held).
  void Settle(const CChunk& chunk, bool bDropped) {
    const size_t nLeft = chunk.strBytes.size() - chunk.nDone;
    nQueuedBytes -= chunk.strBytes.size();
    nEverSettled += chunk.strBytes.size();
    if (bDropped) {
      streams[chunk.nStream].nDropped += nLeft;
      ++streams[chunk.nStream].nDroppedWrites;
    }
  }

  void Run() {
    RunUntilStopped();
    for (int fd : toClose)
      CloseFd(fd);
  }

  void RunUntilStopped() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [this] { return bStop || !queue.empty(); });
      if (bStop)
        return;
      CChunk& chunk = queue.front();
      const int nStream = chunk.nStream;
      if (!bOffered) {
        // A stall is counted from here: until now the bytes waited for
        // this thread, not for the stream.
        bOffered = true;
        offeredSince = Clock::now();
        changed.notify_all();
      }
      bInWrite = true;
      guard.unlock();
      const long long nResult =
          write(nStream, chunk.strBytes.data() + chunk.nDone, chunk.strBytes.size() - chunk.nDone);
      guard.lock();
      bInWrite = false;
      if (bStop)
        return;
      if (nResult >= 0) {
        chunk.nDone += size_t(nResult);
        streams[nStream].nWritten += uint64_t(nResult);
        if (nResult > 0)
          bOffered = false;
        if (chunk.nDone == chunk.strBytes.size()) {
          Settle(chunk, false);
          queue.pop_front();
        }
      } else if (nResult == -EINTR) {
        continue;
      } else if (nResult == -EAGAIN || nResult == -EWOULDBLOCK) {
        // A descriptor someone else made non-blocking: try again shortly.
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        guard.lock();
        continue;
      } else {
        bOffered = false;
        COutputStreamState& state = streams[nStream];
        const bool bFirst = state.nError == 0;
        state.nError = int(-nResult);
        Settle(chunk, true);
        queue.pop_front();
        DropStream(nStream);
        // Under the lock, so that once SetFailureHandler has replaced it no
        // call of the old one is still under way.
        if (bFirst && onFailure)
          onFailure(nStream, int(-nResult));
      }
      changed.notify_all();
    }
  }
};

COutputWriter::COutputWriter(size_t nCapacity, WriteFn write)
    : m_pShared(std::make_shared<CShared>(nCapacity, std::move(write))) {
  std::thread([pShared = m_pShared] { pShared->Run(); }).detach();
}

COutputWriter::~COutputWriter() {
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  m_pShared->bStop = true;
  m_pShared->changed.notify_all();
}

bool COutputWriter::Write(int nStream, std::string_view bytes, bool bBeyondCapacity) {
  CShared& shared = *m_pShared;
  std::lock_guard<std::mutex> guard(shared.lock);
  COutputStreamState& state = shared.streams[nStream];
  if (state.nError != 0 ||
      (!bBeyondCapacity && shared.nQueuedBytes + bytes.size() > shared.nCapacity)) {
    state.nDropped += bytes.size();
    ++state.nDroppedWrites;
    return false;
  }
  if (bytes.empty())
    return true;
  shared.queue.push_back({nStream, std::string(bytes)});
  shared.nQueuedBytes += bytes.size();
  shared.nEverQueued += bytes.size();
  shared.changed.notify_all();
  return true;
}

void COutputWriter::SetFailureHandler(std::function<void(int, int)> onFailure) {
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  m_pShared->onFailure = std::move(onFailure);
}

bool COutputWriter::Flush(uint32_t nStallMs, uint32_t nLimitMs) {
  return Wait(nStallMs, nLimitMs, false);
}

bool COutputWriter::FlushUnlessCancelled(uint32_t nStallMs) {
  return Wait(nStallMs, 0xFFFFFFFF, true);
}

bool COutputWriter::Wait(uint32_t nStallMs, uint32_t nLimitMs, bool bCancellable) {
  CShared& shared = *m_pShared;
  std::unique_lock<std::mutex> guard(shared.lock);
  const uint64_t nTarget = shared.nEverQueued;
  // A stream held before the call gets the whole stall limit from now.
  const Clock::time_point called = Clock::now();
  const Clock::time_point limit = nLimitMs == 0xFFFFFFFF
                                      ? Clock::time_point::max()
                                      : called + std::chrono::milliseconds(nLimitMs);
  for (;;) {
    if (shared.nEverSettled >= nTarget)
      return true;
    if (bCancellable && shared.bCancelled)
      return false;
    const Clock::time_point stall =
        shared.bOffered
            ? std::max(shared.offeredSince, called) + std::chrono::milliseconds(nStallMs)
            : Clock::time_point::max();
    const Clock::time_point until = std::min(stall, limit);
    if (until == Clock::time_point::max()) {
      shared.changed.wait(guard);
      continue;
    }
    if (Clock::now() >= until)
      return false;
    shared.changed.wait_until(guard, until);
  }
}

void COutputWriter::CloseWhenDone(int fd) {
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  m_pShared->toClose.push_back(fd);
}

void COutputWriter::Cancel() {
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  m_pShared->bCancelled = true;
  m_pShared->changed.notify_all();
}

COutputStreamState COutputWriter::State(int nStream) {
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  COutputStreamState state = m_pShared->streams[nStream];
  for (const CShared::CChunk& chunk : m_pShared->queue)
    state.nQueuedWrites += chunk.nStream == nStream;
  return state;
}
