// The simulated Korvex on a paced line carries no byte faster than the
// line's baud rate, also after the line has been idle, as it is between
// two messages of an update. A lower bound only: a loaded machine makes the
// line slower, never faster.
#include "sim/korvex_line.h"
#include "tests/posix/posix_test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(KorvexLine, PacedLineCarriesNoByteSoonerThanItsBaudRate) {
  constexpr long BAUD = 3125; // 3.2 ms a byte, 3 bytes a chunk
  const std::vector<uint8_t> request = {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};
  constexpr size_t REPLY_BYTES = 15;
  int anLine[2], anStop[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, anLine), 0);
  ASSERT_EQ(pipe(anStop), 0);
  std::thread line([&] { ServeKorvexLine(anLine[1], anStop[0], {}, BAUD, [](const auto&) {}); });

  for (int nRound = 0; nRound < 2; ++nRound) {
    // Idle between the two rounds: an idle line carries nothing ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(nRound * 50));
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(WriteFully(anLine[0], request));
    const std::vector<uint8_t> reply = ReadFully(anLine[0], REPLY_BYTES, REPLY_BYTES);
    ASSERT_EQ(reply.size(), REPLY_BYTES);
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(3200) * long(request.size() + REPLY_BYTES))
        << "round " << nRound;
  }
  ASSERT_EQ(write(anStop[1], "", 1), 1);
  line.join();
  for (int fd : {anLine[0], anLine[1], anStop[0], anStop[1]})
    close(fd);
}

} // namespace
