// The writer of what korvex-update writes for the record: nobody who writes
// waits for a stream, whatever the stream does.
#include "tools/korvex-update/output_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Streams in memory: each takes bytes, fails with an errno, or holds the
// writer in its write until it is opened again.
class CStreams {
public:
  COutputWriter::WriteFn Fn() {
    return [this](int nStream, const char* pData, size_t nCount) -> long long {
      std::unique_lock<std::mutex> guard(m_lock);
      ++m_nWrites;
      m_changed.notify_all();
      m_changed.wait(guard, [&] { return !m_bHeld[nStream]; });
      ++m_nReturned;
      m_changed.notify_all();
      if (m_nError[nStream] != 0)
        return -m_nError[nStream];
      // A short write now and then, as pipes and terminals do.
      const size_t nTaken = nCount > 7 ? nCount / 2 : nCount;
      m_text[nStream].append(pData, nTaken);
      m_changed.notify_all();
      return static_cast<long long>(nTaken);
    };
  }
  void Hold(int nStream, bool bHeld) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bHeld[nStream] = bHeld;
    m_changed.notify_all();
  }
  void Fail(int nStream, int nError) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nError[nStream] = nError;
  }
  // Waits until the writer has called nCount writes (bounded generously).
  bool WaitForWrites(int nCount) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(60), [&] { return m_nWrites >= nCount; });
  }
  bool WaitForText(int nStream, const std::string& strText) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(60),
                              [&] { return m_text[nStream] == strText; });
  }
  int Writes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nWrites;
  }
  // Waits until no write is under way, so that the streams can go.
  bool WaitIdle() {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(60),
                              [&] { return m_nReturned == m_nWrites; });
  }
  std::string Text(int nStream) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_text[nStream];
  }

private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<int, bool> m_bHeld;
  std::map<int, int> m_nError;
  std::map<int, std::string> m_text;
  int m_nWrites = 0;
  int m_nReturned = 0;
};

constexpr uint32_t BOUND_MS = 60000;

TEST(OutputWriter, WritesEveryStreamWholeAndInOrder) {
  CStreams streams;
  COutputWriter writer(1024, streams.Fn());
  EXPECT_TRUE(writer.Write(1, "Erasing Flash memory.\n"));
  EXPECT_TRUE(writer.Write(2, "Time out error(2)\n"));
  EXPECT_TRUE(writer.Write(1, "Data transmit  0 / 327680 \n"));
  ASSERT_TRUE(writer.Flush(BOUND_MS));
  EXPECT_EQ(streams.Text(1), "Erasing Flash memory.\nData transmit  0 / 327680 \n");
  EXPECT_EQ(streams.Text(2), "Time out error(2)\n");
  EXPECT_EQ(writer.State(1).nWritten, 49u);
  EXPECT_EQ(writer.State(1).nDropped, 0u);
}

// A stream that takes nothing: writes go on at once until the buffer is
// full, then are dropped and counted; Flush gives up once nothing was taken
// for its stall limit; the writer can go while its thread is held.
TEST(OutputWriter, StreamThatStopsTakingBytesHoldsNobodyUp) {
  CStreams streams;
  streams.Hold(1, true);
  auto pWriter = std::make_unique<COutputWriter>(100, streams.Fn());
  COutputWriter& writer = *pWriter;
  EXPECT_TRUE(writer.Write(1, std::string(60, 'a')));
  ASSERT_TRUE(streams.WaitForWrites(1));
  EXPECT_TRUE(writer.Write(1, std::string(40, 'b')));
  EXPECT_FALSE(writer.Write(1, "c"));
  EXPECT_EQ(writer.State(1).nDropped, 1u);
  EXPECT_EQ(writer.State(1).nDroppedWrites, 1u);
  EXPECT_FALSE(writer.Flush(20));
  // A limit of its own ends the wait too.
  EXPECT_FALSE(writer.Flush(BOUND_MS, 20));
  // Given up, and no byte taken since: not waited for again.
  EXPECT_FALSE(writer.Flush(BOUND_MS));

  streams.Hold(1, false);
  EXPECT_TRUE(streams.WaitForText(1, std::string(60, 'a') + std::string(40, 'b')));
  EXPECT_TRUE(writer.Flush(BOUND_MS));
  // Room again: the bytes go out.
  EXPECT_TRUE(writer.Write(1, "d"));
  EXPECT_TRUE(writer.Flush(BOUND_MS));

  // Beyond the capacity for a last line: it is queued all the same.
  EXPECT_TRUE(writer.Write(1, std::string(200, 'x'), true));
  EXPECT_TRUE(writer.Flush(BOUND_MS));

  // Destroyed while its thread is held in a write: nothing waits.
  streams.Hold(1, true);
  const int nWrites = streams.Writes();
  EXPECT_TRUE(writer.Write(1, "held"));
  ASSERT_TRUE(streams.WaitForWrites(nWrites + 1));
  pWriter.reset();
  streams.Hold(1, false);
  EXPECT_TRUE(streams.WaitIdle());
}

// A stream held in its write, its buffer full, holds up no other: standard
// error's words go out, and have room, while standard output takes nothing.
TEST(OutputWriter, HeldStreamHoldsNoOther) {
  CStreams streams;
  streams.Hold(1, true);
  COutputWriter writer(100, streams.Fn());
  EXPECT_TRUE(writer.Write(1, std::string(100, 'a')));
  ASSERT_TRUE(streams.WaitForWrites(1));
  EXPECT_FALSE(writer.Write(1, "no room"));
  EXPECT_TRUE(writer.Write(2, "Time out error(2)\n"));
  EXPECT_TRUE(streams.WaitForText(2, "Time out error(2)\n"));
  // The way out gives the held stream up, not the other.
  EXPECT_FALSE(writer.Flush(20));
  EXPECT_EQ(writer.State(2).nDropped, 0u);
  streams.Hold(1, false);
  EXPECT_TRUE(streams.WaitForText(1, std::string(100, 'a')));
  EXPECT_TRUE(writer.Flush(BOUND_MS));
}

TEST(OutputWriter, FailedStreamIsToldOnceAndDropsTheRest) {
  CStreams streams;
  streams.Hold(1, true);
  COutputWriter writer(1024, streams.Fn());
  std::mutex lock;
  std::vector<std::pair<int, int>> failures;
  writer.SetFailureHandler([&](int nStream, int nError) {
    std::lock_guard<std::mutex> guard(lock);
    failures.push_back({nStream, nError});
  });
  streams.Fail(1, EPIPE);
  EXPECT_TRUE(writer.Write(1, "first\n"));
  EXPECT_TRUE(writer.Write(1, "queued behind it\n"));
  EXPECT_TRUE(writer.Write(2, "the other stream\n"));
  streams.Hold(1, false);
  ASSERT_TRUE(writer.Flush(BOUND_MS));
  EXPECT_FALSE(writer.Write(1, "after the failure\n"));
  EXPECT_EQ(writer.State(1).nError, EPIPE);
  EXPECT_EQ(writer.State(1).nDropped, 6u + 17u + 18u);
  EXPECT_EQ(streams.Text(2), "the other stream\n");
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(failures, (std::vector<std::pair<int, int>>{{1, EPIPE}}));
}

// Cancel ends the waits of messages for their lines, now and later; the
// way out's Flush still waits for the rest to be written.
TEST(OutputWriter, CancelEndsTheWaitsOfSendsNotTheDrain) {
  CStreams streams;
  streams.Hold(1, true);
  COutputWriter writer(1024, streams.Fn());
  EXPECT_TRUE(writer.Write(1, "held\n"));
  std::thread flusher([&] { EXPECT_FALSE(writer.FlushUnlessCancelled(1, BOUND_MS)); });
  writer.Cancel();
  flusher.join();
  EXPECT_FALSE(writer.FlushUnlessCancelled(1, BOUND_MS));
  std::thread releaser([&] { streams.Hold(1, false); });
  EXPECT_TRUE(writer.Flush(BOUND_MS));
  releaser.join();
  EXPECT_EQ(streams.Text(1), "held\n");
}

} // namespace
