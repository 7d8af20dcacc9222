// A test program ends, with its status, while other threads of it are busy
// with the heap's lock and the waits on it, as a writer's threads may be
// when a test ends.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int BUSY_THREADS = 6;

TEST(TestProgram, EndsWhileOtherThreadsAreBusy) {
  std::latch started(BUSY_THREADS);
  for (int i = 0; i < BUSY_THREADS; ++i)
    std::thread([&started] {
      started.count_down();
      for (;;) {
        std::vector<std::string> strings;
        for (int k = 0; k < 100; ++k)
          strings.emplace_back(100, 'x');
      }
    }).detach();
  started.wait();
  SUCCEED();
}

} // namespace
