#include "tools/korvex-update/output_writer.h"

#if defined(_WIN32)
#include "platform/windows/wide_text.h"

#include <io.h>
#else
#include <signal.h>
#include <termios.h>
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
  // A console shows the UTF-8 whatever its code page.
  return WriteUtf8(nStream, pData, nCount);
#else
  const ssize_t n = write(nStream, pData, nCount);
  return n < 0 ? -errno : n;
#endif
}

void CloseFd(int fd) {
#if defined(_WIN32)
  _close(fd);
#else
  close(fd);
#endif
}

// True when a write to the terminal on fd would stop this process: the
// terminal's foreground is another process group and it has TOSTOP set.
bool WouldStop(int fd) {
#if defined(_WIN32)
  (void)fd;
  return false;
#else
  const pid_t nForeground = tcgetpgrp(fd);
  termios mode;
  return nForeground > 0 && nForeground != getpgrp() && tcgetattr(fd, &mode) == 0 &&
         (mode.c_lflag & TOSTOP);
#endif
}

using Clock = std::chrono::steady_clock;

// How long a stream waits for another's earlier bytes, once that one has
// been offered them and taken none: long enough to keep the order of two
// streams on one terminal, short enough that standard error's words are
// not held behind a standard output that nobody reads.
constexpr auto ORDER_GRACE = std::chrono::milliseconds(100);

} // namespace

// Everything the writer's threads use: shared with them, so that a thread
// left in a write at the process's end touches nothing freed.
struct COutputWriter::CShared {
  struct CChunk {
    uint64_t nOrder; // its place among the chunks of every stream
    std::string strBytes;
    size_t nDone = 0;
  };
  // One stream's way out: its queue and the thread that writes it.
  struct CLane {
    std::deque<CChunk> queue;
    size_t nQueuedBytes = 0;
    uint64_t nEverQueued = 0;  // bytes queued since the start
    uint64_t nEverSettled = 0; // of those, written or dropped
    // The stream has been offered bytes, since offeredSince, and taken none.
    bool bOffered = false;
    Clock::time_point offeredSince;
    // A wait gave the stream up when it had taken none since this: a later
    // wait does not wait for it again until it takes bytes.
    Clock::time_point givenUpSince = Clock::time_point::min();
    bool bTerminal = false; // a terminal the system's write writes to
    COutputStreamState state;
  };
  const size_t nCapacity;
  const bool bSystemWrite;
  const WriteFn write;
  std::mutex lock;
  std::condition_variable changed; // a chunk queued, bytes taken, a stop
  std::map<int, CLane> lanes;
  uint64_t nNextOrder = 0;
  std::function<void(int, int)> onFailure;
  std::vector<int> toClose; // descriptors closed as their lane's thread ends
  bool bStop = false;
  bool bCancelled = false;
  bool bNeverStop = false; // NeverStopTheProcess was called

  CShared(size_t nCapacityIn, WriteFn writeIn)
      : nCapacity(nCapacityIn), bSystemWrite(!writeIn),
        write(writeIn ? std::move(writeIn) : WriteFn(SystemWrite)) {}

  // Accounts for a chunk leaving a lane's queue (lock held).
  static void Settle(CLane& lane, const CChunk& chunk, bool bDropped) {
    lane.nQueuedBytes -= chunk.strBytes.size();
    lane.nEverSettled += chunk.strBytes.size();
    if (bDropped) {
      lane.state.nDropped += chunk.strBytes.size() - chunk.nDone;
      ++lane.state.nDroppedWrites;
    }
  }

  // Until when the chunk of nOrder waits for the other streams' earlier
  // bytes: now when none is before it (or the one before is held past the
  // grace), a time while one is held, max() while one has yet to be
  // offered its bytes (lock held).
  Clock::time_point WaitForEarlier(int nStream, uint64_t nOrder) const {
    Clock::time_point until = Clock::time_point::min();
    for (const auto& [nOther, other] : lanes) {
      if (nOther == nStream || other.queue.empty() || other.queue.front().nOrder > nOrder)
        continue;
      until = std::max(until, other.bOffered ? other.offeredSince + ORDER_GRACE
                                             : Clock::time_point::max());
    }
    return until;
  }

  void Run(int nStream) {
    RunUntilStopped(nStream);
    std::lock_guard<std::mutex> guard(lock);
    for (int& fd : toClose)
      if (fd == nStream) {
        CloseFd(fd);
        fd = -1;
      }
  }

  void RunUntilStopped(int nStream) {
    std::unique_lock<std::mutex> guard(lock);
    // The lane is never erased: the reference holds while the writer lives.
    CLane& lane = lanes[nStream];
    for (;;) {
      changed.wait(guard, [&] { return bStop || !lane.queue.empty(); });
      if (bStop)
        return;
      const Clock::time_point until = WaitForEarlier(nStream, lane.queue.front().nOrder);
      if (until > Clock::now()) {
        if (until == Clock::time_point::max())
          changed.wait(guard);
        else
          changed.wait_until(guard, until);
        continue;
      }
      CChunk& chunk = lane.queue.front();
      if (bNeverStop && lane.bTerminal && WouldStop(nStream)) {
        Settle(lane, chunk, true);
        lane.queue.pop_front();
        changed.notify_all();
        continue;
      }
      if (!lane.bOffered) {
        // A stall is counted from here: until now the bytes waited for
        // this thread, not for the stream.
        lane.bOffered = true;
        lane.offeredSince = Clock::now();
        changed.notify_all();
      }
      guard.unlock();
      const long long nResult =
          write(nStream, chunk.strBytes.data() + chunk.nDone, chunk.strBytes.size() - chunk.nDone);
      guard.lock();
      if (bStop)
        return;
      if (nResult >= 0) {
        chunk.nDone += size_t(nResult);
        lane.state.nWritten += uint64_t(nResult);
        if (nResult > 0)
          lane.bOffered = false;
        if (chunk.nDone == chunk.strBytes.size()) {
          Settle(lane, chunk, false);
          lane.queue.pop_front();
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
        lane.bOffered = false;
        const bool bFirst = lane.state.nError == 0;
        lane.state.nError = int(-nResult);
        for (const CChunk& dropped : lane.queue)
          Settle(lane, dropped, true);
        lane.queue.clear();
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
    : m_pShared(std::make_shared<CShared>(nCapacity, std::move(write))) {}

COutputWriter::~COutputWriter() {
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  m_pShared->bStop = true;
  // A descriptor no lane ever wrote has no write under way.
  for (int& fd : m_pShared->toClose)
    if (fd >= 0 && m_pShared->lanes.count(fd) == 0) {
      CloseFd(fd);
      fd = -1;
    }
  m_pShared->changed.notify_all();
}

bool COutputWriter::Write(int nStream, std::string_view bytes, bool bBeyondCapacity) {
  CShared& shared = *m_pShared;
  std::lock_guard<std::mutex> guard(shared.lock);
  const bool bNew = shared.lanes.count(nStream) == 0;
  CShared::CLane& lane = shared.lanes[nStream];
  if (lane.state.nError != 0 ||
      (!bBeyondCapacity && lane.nQueuedBytes + bytes.size() > shared.nCapacity)) {
    lane.state.nDropped += bytes.size();
    ++lane.state.nDroppedWrites;
    return false;
  }
  // Each stream has a thread of its own, so that one that stops taking
  // bytes holds up no other.
  if (bNew) {
#if !defined(_WIN32)
    lane.bTerminal = shared.bSystemWrite && isatty(nStream);
#endif
    std::thread([pShared = m_pShared, nStream] { pShared->Run(nStream); }).detach();
  }
  if (bytes.empty())
    return true;
  lane.queue.push_back({shared.nNextOrder++, std::string(bytes)});
  lane.nQueuedBytes += bytes.size();
  lane.nEverQueued += bytes.size();
  shared.changed.notify_all();
  return true;
}

void COutputWriter::SetFailureHandler(std::function<void(int, int)> onFailure) {
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  m_pShared->onFailure = std::move(onFailure);
}

bool COutputWriter::Flush(uint32_t nStallMs, uint32_t nLimitMs) {
  return Wait(-1, nStallMs, nLimitMs, false);
}

bool COutputWriter::FlushUnlessCancelled(int nStream, uint32_t nStallMs) {
  return Wait(nStream, nStallMs, 0xFFFFFFFF, true);
}

bool COutputWriter::Wait(int nStream, uint32_t nStallMs, uint32_t nLimitMs, bool bCancellable) {
  CShared& shared = *m_pShared;
  std::unique_lock<std::mutex> guard(shared.lock);
  std::map<int, uint64_t> targets;
  for (const auto& [nLane, lane] : shared.lanes)
    if (nStream < 0 || nLane == nStream)
      targets[nLane] = lane.nEverQueued;
  // A stream held before the call gets the whole stall limit from now.
  const Clock::time_point called = Clock::now();
  const Clock::time_point limit = nLimitMs == 0xFFFFFFFF
                                      ? Clock::time_point::max()
                                      : called + std::chrono::milliseconds(nLimitMs);
  for (;;) {
    if (bCancellable && shared.bCancelled)
      return false;
    // Done when every stream has settled its bytes; given up when those
    // that have not are all held past the stall limit.
    bool bSettled = true;
    Clock::time_point stall = Clock::time_point::min();
    for (const auto& [nLane, nTarget] : targets) {
      const CShared::CLane& lane = shared.lanes[nLane];
      if (lane.nEverSettled >= nTarget)
        continue;
      bSettled = false;
      const bool bGivenUp = lane.bOffered && lane.offeredSince == lane.givenUpSince;
      stall = std::max(stall, !lane.bOffered ? Clock::time_point::max()
                              : bGivenUp     ? called
                                             : std::max(lane.offeredSince, called) +
                                               std::chrono::milliseconds(nStallMs));
    }
    if (bSettled)
      return true;
    const Clock::time_point until = std::min(stall, limit);
    if (until == Clock::time_point::max()) {
      shared.changed.wait(guard);
      continue;
    }
    if (Clock::now() >= until) {
      if (stall <= limit)
        for (const auto& [nLane, nTarget] : targets) {
          CShared::CLane& lane = shared.lanes[nLane];
          if (lane.nEverSettled < nTarget && lane.bOffered)
            lane.givenUpSince = lane.offeredSince;
        }
      return false;
    }
    shared.changed.wait_until(guard, until);
  }
}

void COutputWriter::CloseWhenDone(int fd) {
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  m_pShared->toClose.push_back(fd);
}

void COutputWriter::NeverStopTheProcess() {
#if !defined(_WIN32)
  signal(SIGTTOU, SIG_IGN);
#endif
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  m_pShared->bNeverStop = true;
}

void COutputWriter::Cancel() {
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  m_pShared->bCancelled = true;
  m_pShared->changed.notify_all();
}

COutputStreamState COutputWriter::State(int nStream) {
  std::lock_guard<std::mutex> guard(m_pShared->lock);
  const auto it = m_pShared->lanes.find(nStream);
  if (it == m_pShared->lanes.end())
    return COutputStreamState();
  COutputStreamState state = it->second.state;
  state.nQueuedWrites = it->second.queue.size();
  return state;
}
