// The periodic timer over the platform timer. Every wait is on a condition
// with a generous bound; none sleeps and hopes.
#include "midi/dx_mtimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

constexpr auto BOUND = std::chrono::seconds(10);

// Counts ticks per value that a callback passes.
struct TickLog {
  std::mutex lock;
  std::condition_variable ticked;
  int anTicks[2] = {};
  uintptr_t nLastValue = 0;

  // A callback that logs nValue at each tick.
  std::function<void()> Callback(uintptr_t nValue) {
    return [this, nValue] {
      std::lock_guard<std::mutex> guard(lock);
      nLastValue = nValue;
      ++anTicks[nValue & 1];
      ticked.notify_all();
    };
  }
  bool WaitTicks(int nSlot, int nCount) {
    std::unique_lock<std::mutex> guard(lock);
    return ticked.wait_for(guard, BOUND, [&] { return anTicks[nSlot] >= nCount; });
  }
  int Ticks(int nSlot) {
    std::lock_guard<std::mutex> guard(lock);
    return anTicks[nSlot];
  }
};

class TimerTest : public ::testing::Test {
protected:
  TickLog m_log;
};

TEST_F(TimerTest, TheCallbackGivenTicksUntilStop) {
  const uint32_t nRequests = TimerGetPeriodRequests();
  {
    CDxMTimer timer;
    const uint32_t nId = timer.Start(5, m_log.Callback(0x1230));
    EXPECT_NE(nId, 0u);
    EXPECT_EQ(timer.m_uTimerId, nId);
    ASSERT_TRUE(m_log.WaitTicks(0, 3));
    EXPECT_EQ(timer.Stop(), 1);
    EXPECT_EQ(timer.m_uTimerId, 0u);
    const int nTicks = m_log.Ticks(0);
    EXPECT_EQ(m_log.nLastValue, 0x1230u);
    EXPECT_EQ(TimerGetPeriodRequests(), nRequests);
    EXPECT_EQ(timer.Stop(), 1); // no event: no platform call
    EXPECT_EQ(TimerGetPeriodRequests(), nRequests);
    EXPECT_EQ(m_log.Ticks(0), nTicks) << "no tick after Stop";
  }
  EXPECT_EQ(TimerGetPeriodRequests(), nRequests) << "destruction's extra end is unmatched";
}

TEST_F(TimerTest, StartOnARunningTimerReplacesItsEvent) {
  const uint32_t nRequests = TimerGetPeriodRequests();
  CDxMTimer timer;
  timer.Start(5, m_log.Callback(0));
  ASSERT_TRUE(m_log.WaitTicks(0, 1));
  timer.Start(5, m_log.Callback(1));
  const int nFirst = m_log.Ticks(0);
  ASSERT_TRUE(m_log.WaitTicks(1, 3));
  EXPECT_EQ(m_log.Ticks(0), nFirst) << "the first event has ended";
  EXPECT_EQ(TimerGetPeriodRequests(), nRequests + 1);
  timer.Stop();
  EXPECT_EQ(TimerGetPeriodRequests(), nRequests);
}

TEST_F(TimerTest, KickTicksOnlyARunningTimer) {
  CDxMTimer timer;
  EXPECT_EQ(timer.Kick(), 0);
  timer.Start(60000, m_log.Callback(0)); // no tick of the period comes in the test
  EXPECT_EQ(timer.Kick(), 1);
  ASSERT_TRUE(m_log.WaitTicks(0, 1));
  timer.Stop();
  EXPECT_EQ(timer.Kick(), 0);
}

TEST(Timer, StopWaitsForARunningTick) {
  struct Slow {
    std::mutex lock;
    std::condition_variable changed;
    bool bEntered = false;
    bool bFinished = false;
  } slow;
  CDxMTimer timer;
  timer.Start(5, [&slow] {
    std::unique_lock<std::mutex> guard(slow.lock);
    if (slow.bEntered)
      return;
    slow.bEntered = true;
    slow.changed.notify_all();
    // Nobody releases this tick: it ends only at its bound, so a Stop that
    // did not wait would return while it still runs.
    slow.changed.wait_for(guard, std::chrono::milliseconds(300), [] { return false; });
    slow.bFinished = true;
  });
  {
    std::unique_lock<std::mutex> guard(slow.lock);
    ASSERT_TRUE(slow.changed.wait_for(guard, BOUND, [&] { return slow.bEntered; }));
  }
  timer.Stop();
  std::lock_guard<std::mutex> guard(slow.lock);
  EXPECT_TRUE(slow.bFinished);
}

} // namespace
