#include "ui/gui_call_queue.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(GuiCallQueue, ServesAnotherThreadsCallOnItsOwnThread) {
  CGuiCallQueue queue;
  QThread* pServedOn = nullptr;
  std::atomic<bool> bReturned{false};
  std::thread caller([&] {
    queue.Call([&] { pServedOn = QThread::currentThread(); });
    bReturned = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return bReturned.load(); }, 30000));
  caller.join();
  EXPECT_EQ(pServedOn, queue.thread());
}

// Closing while a call runs (an error box being closed) releases its caller,
// and later calls from any thread return without running.
TEST(GuiCallQueue, CloseReleasesCallersAndRunsNothingMore) {
  CGuiCallQueue queue;
  std::atomic<int> nRuns{0};
  std::atomic<bool> bReturned{false};
  std::thread caller([&] {
    queue.Call([&] {
      ++nRuns;
      queue.Close();
    });
    queue.Call([&] { ++nRuns; });
    bReturned = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return bReturned.load(); }, 30000));
  caller.join();
  queue.Call([&] { ++nRuns; });
  EXPECT_EQ(nRuns, 1);
}

// Nobody serves: the caller must not wait for a window that is gone.
TEST(GuiCallQueue, CallerIsNeverLeftWaitingOnAClosedQueue) {
  CGuiCallQueue queue;
  std::atomic<bool> bRan{false};
  std::thread caller([&] { queue.Call([&] { bRan = true; }); });
  queue.Close(); // without serving a single event first
  caller.join();
  QTest::qWait(0);
  EXPECT_FALSE(bRan);
}
