// A test program ends, with its status, while other threads of it are busy
// with the heap's lock and the waits on it, as a writer's threads may be
// when a test ends.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int BUSY_THREADS = 6;

TEST(TestProgram, EndsWhileOtherThreadsAreBusy) {
  // Not std::latch: MinGW's libstdc++ 12 can lose its wake-up. Shared, as
  // the last thread may still be leaving the lock when the test returns.
  struct CStarted {
    std::mutex lock;
    std::condition_variable one;
    int nCount = 0;
  };
  const auto pStarted = std::make_shared<CStarted>();
  for (int i = 0; i < BUSY_THREADS; ++i)
    std::thread([pStarted] {
      {
        std::lock_guard<std::mutex> guard(pStarted->lock);
        ++pStarted->nCount;
        pStarted->one.notify_all();
      }
      for (;;) {
        std::vector<std::string> strings;
        for (int k = 0; k < 100; ++k)
          strings.emplace_back(100, 'x');
      }
    }).detach();
  std::unique_lock<std::mutex> guard(pStarted->lock);
  pStarted->one.wait(guard, [&] { return pStarted->nCount == BUSY_THREADS; });
}

} // namespace
