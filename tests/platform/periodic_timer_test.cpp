#include "platform/periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto WAIT = std::chrono::seconds(10);
constexpr unsigned FLAGS = TIMER_PERIODIC | TIMER_KILL_SYNCHRONOUS;

// Tick counter that a test can wait on.
struct CTicks {
  std::mutex lock;
  std::condition_variable cond;
  std::vector<Clock::time_point> starts;
  std::vector<Clock::time_point> ends;
  std::atomic<bool> bInTick{false};
  std::atomic<bool> bOverlap{false};
  // Applied inside each tick, given its 0-based number.
  void (*pfnBody)(CTicks&, size_t) = nullptr;
  // A latch the body may wait on.
  bool bReleased = false;

  static void Proc(void* pUser) {
    auto& ticks = *static_cast<CTicks*>(pUser);
    if (ticks.bInTick.exchange(true))
      ticks.bOverlap = true;
    size_t nTick;
    {
      std::lock_guard<std::mutex> guard(ticks.lock);
      nTick = ticks.starts.size();
      ticks.starts.push_back(Clock::now());
    }
    ticks.cond.notify_all();
    if (ticks.pfnBody)
      ticks.pfnBody(ticks, nTick);
    ticks.bInTick = false;
    {
      std::lock_guard<std::mutex> guard(ticks.lock);
      ticks.ends.push_back(Clock::now());
    }
    ticks.cond.notify_all();
  }

  bool WaitStarts(size_t nCount) {
    std::unique_lock<std::mutex> guard(lock);
    return cond.wait_for(guard, WAIT, [&] { return starts.size() >= nCount; });
  }
  size_t Started() {
    std::lock_guard<std::mutex> guard(lock);
    return starts.size();
  }
  void Release() {
    {
      std::lock_guard<std::mutex> guard(lock);
      bReleased = true;
    }
    cond.notify_all();
  }
  void AwaitRelease() {
    std::unique_lock<std::mutex> guard(lock);
    cond.wait_for(guard, WAIT, [&] { return bReleased; });
  }
};

TEST(PeriodicTimer, TicksEveryPeriodWithTheUserValue) {
  CTicks ticks;
  const Clock::time_point before = Clock::now();
  const uint32_t nId = TimerSetEvent(10, 1, &CTicks::Proc, &ticks, FLAGS);
  ASSERT_NE(nId, 0u);
  ASSERT_TRUE(ticks.WaitStarts(20));
  EXPECT_EQ(TimerKillEvent(nId), TIMER_NOERROR);
  // Tick k falls due at start + k x period, never earlier.
  EXPECT_GE(ticks.starts[19] - before, std::chrono::milliseconds(200));
  EXPECT_FALSE(ticks.bOverlap);
  EXPECT_EQ(TimerKillEvent(nId), TIMER_REFUSED);
}

TEST(PeriodicTimer, KillWaitsForTheRunningTickAndNoTickFollows) {
  CTicks ticks;
  ticks.pfnBody = [](CTicks& self, size_t nTick) {
    if (nTick == 0)
      self.AwaitRelease();
  };
  const uint32_t nId = TimerSetEvent(5, 1, &CTicks::Proc, &ticks, FLAGS);
  ASSERT_NE(nId, 0u);
  ASSERT_TRUE(ticks.WaitStarts(1));

  std::atomic<bool> bKilling{false};
  Clock::time_point killed;
  std::thread killer([&] {
    bKilling = true;
    EXPECT_EQ(TimerKillEvent(nId), TIMER_NOERROR);
    killed = Clock::now();
  });
  while (!bKilling)
    std::this_thread::yield();
  ticks.Release();
  killer.join();
  ASSERT_EQ(ticks.ends.size(), ticks.starts.size());
  EXPECT_LE(ticks.ends.back(), killed);

  // Another timer serves as the clock: while it ticks five times, the
  // killed one does not tick again.
  const size_t nAfterKill = ticks.Started();
  CTicks clock;
  const uint32_t nClock = TimerSetEvent(5, 1, &CTicks::Proc, &clock, FLAGS);
  ASSERT_NE(nClock, 0u);
  ASSERT_TRUE(clock.WaitStarts(5));
  EXPECT_EQ(TimerKillEvent(nClock), TIMER_NOERROR);
  EXPECT_EQ(ticks.Started(), nAfterKill);
}

TEST(PeriodicTimer, LongTickDropsTheTicksThatFellDue) {
  CTicks ticks;
  ticks.pfnBody = [](CTicks&, size_t nTick) {
    if (nTick == 0) // ten periods long
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  const uint32_t nId = TimerSetEvent(10, 1, &CTicks::Proc, &ticks, FLAGS);
  ASSERT_NE(nId, 0u);
  ASSERT_TRUE(ticks.WaitStarts(3));
  EXPECT_EQ(TimerKillEvent(nId), TIMER_NOERROR);
  EXPECT_FALSE(ticks.bOverlap);
  // Queued ticks would run back to back once the long one ended; dropped
  // ones leave the next ticks on the grid, a period apart at least.
  EXPECT_GE(ticks.starts[2] - ticks.ends[0], std::chrono::milliseconds(10));
}

TEST(PeriodicTimer, KickRunsATickNowAndAgainAfterARunningOne) {
  // A period that does not end during the test: every tick is a kick's.
  constexpr uint32_t LONG_PERIOD_MS = 60000;
  static std::atomic<uint32_t> s_nId{0};
  CTicks ticks;
  ticks.pfnBody = [](CTicks& self, size_t nTick) {
    if (nTick == 1) { // kicked from inside its own tick, then held
      EXPECT_EQ(TimerKickEvent(s_nId), TIMER_NOERROR);
      self.AwaitRelease();
    }
  };
  s_nId = TimerSetEvent(LONG_PERIOD_MS, 1, &CTicks::Proc, &ticks, FLAGS);
  ASSERT_NE(s_nId.load(), 0u);
  EXPECT_EQ(ticks.Started(), 0u);
  ASSERT_EQ(TimerKickEvent(s_nId), TIMER_NOERROR);
  ASSERT_TRUE(ticks.WaitStarts(1));
  ASSERT_EQ(TimerKickEvent(s_nId), TIMER_NOERROR);
  ASSERT_TRUE(ticks.WaitStarts(2));
  // Kicked while tick 1 runs, from outside as well: one more tick follows
  // once it ends, never beside it.
  EXPECT_EQ(TimerKickEvent(s_nId), TIMER_NOERROR);
  ticks.Release();
  ASSERT_TRUE(ticks.WaitStarts(3));
  EXPECT_EQ(TimerKillEvent(s_nId), TIMER_NOERROR);
  EXPECT_FALSE(ticks.bOverlap);
  EXPECT_GE(ticks.starts[2], ticks.ends[1]);
  EXPECT_EQ(TimerKickEvent(s_nId), TIMER_REFUSED);
}

TEST(PeriodicTimer, KillFromInsideItsOwnTickIsRefused) {
  static std::atomic<int> s_nResult{-1};
  static std::atomic<uint32_t> s_nId{0};
  CTicks ticks;
  ticks.pfnBody = [](CTicks&, size_t nTick) {
    if (nTick == 0)
      s_nResult = TimerKillEvent(s_nId);
  };
  // The id is stored before the first tick can fall due.
  s_nId = TimerSetEvent(100, 1, &CTicks::Proc, &ticks, FLAGS);
  ASSERT_NE(s_nId.load(), 0u);
  ASSERT_TRUE(ticks.WaitStarts(1));
  EXPECT_EQ(TimerKillEvent(s_nId), TIMER_NOERROR);
  EXPECT_EQ(s_nResult.load(), TIMER_REFUSED);
}

TEST(PeriodicTimer, RefusalsCapsAndPeriodRequests) {
  CTicks ticks;
  EXPECT_EQ(TimerSetEvent(0, 1, &CTicks::Proc, &ticks, FLAGS), 0u);
  EXPECT_EQ(TimerSetEvent(10, 1, nullptr, nullptr, FLAGS), 0u);
  EXPECT_EQ(TimerSetEvent(10, 1, &CTicks::Proc, &ticks, TIMER_KILL_SYNCHRONOUS), 0u);
  EXPECT_EQ(TimerKillEvent(0), TIMER_REFUSED);
  EXPECT_EQ(TimerKickEvent(0), TIMER_REFUSED);

  TimerCaps caps = {};
  EXPECT_EQ(TimerGetDevCaps(&caps), TIMER_NOERROR);
  EXPECT_EQ(caps.nPeriodMin, 1u);
  EXPECT_GE(caps.nPeriodMax, 50u);

  ASSERT_EQ(TimerGetPeriodRequests(), 0u); // no test here leaves one
  EXPECT_EQ(TimerRequestPeriod(1), TIMER_NOERROR);
  EXPECT_EQ(TimerRequestPeriod(1), TIMER_NOERROR);
  EXPECT_EQ(TimerGetPeriodRequests(), 2u);
  EXPECT_EQ(TimerReleasePeriod(1), TIMER_NOERROR);
  EXPECT_EQ(TimerReleasePeriod(1), TIMER_NOERROR);
  // A release without a request changes nothing.
  EXPECT_EQ(TimerReleasePeriod(1), TIMER_REFUSED);
  EXPECT_EQ(TimerGetPeriodRequests(), 0u);
  EXPECT_EQ(TimerRequestPeriod(0), TIMER_REFUSED);
}

// Events made, kicked and killed on several threads at once, as the
// updates of several devices do: each tick reaches its own event's user
// value, and each kick its own event, at once.
TEST(PeriodicTimer, EventsOfThreadsSideBySide) {
  constexpr int THREADS = 6;
  constexpr int ROUNDS = 20;
  constexpr uint32_t LONG_PERIOD_MS = 60000; // every tick is a kick's
  std::vector<std::thread> threads;
  std::atomic<int> nFailures{0};
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&] {
      for (int r = 0; r < ROUNDS; ++r) {
        CTicks ticks;
        const uint32_t nId = TimerSetEvent(LONG_PERIOD_MS, 1, &CTicks::Proc, &ticks, FLAGS);
        const bool bTicked = nId != 0 && TimerKickEvent(nId) == TIMER_NOERROR &&
                             ticks.WaitStarts(1) && TimerKillEvent(nId) == TIMER_NOERROR;
        nFailures += !bTicked || ticks.Started() != 1;
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(nFailures, 0);
}

} // namespace
