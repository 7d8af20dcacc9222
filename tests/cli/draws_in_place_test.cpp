// Which descriptors korvex-update takes for a terminal, where it asks and
// redraws a line (where the escapes are taken): never a pipe or the null
// device (which Windows counts as a character device, as it does a
// console).
#include "tools/korvex-update/terminal_view.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
constexpr const char NULL_DEVICE[] = "NUL";
#else
constexpr const char NULL_DEVICE[] = "/dev/null";
#endif

TEST(DrawsInPlace, NotOnAPipeOrTheNullDevice) {
  int anPipe[2];
#if defined(_WIN32)
  ASSERT_EQ(_pipe(anPipe, 256, _O_BINARY), 0);
#else
  ASSERT_EQ(pipe(anPipe), 0);
#endif
  EXPECT_FALSE(IsTerminal(anPipe[0]));
  EXPECT_FALSE(DrawsInPlace(anPipe[1]));
  const int fdNull = open(NULL_DEVICE, O_RDWR);
  ASSERT_GE(fdNull, 0);
  EXPECT_FALSE(IsTerminal(fdNull));
  EXPECT_FALSE(DrawsInPlace(fdNull));
  close(fdNull);
  close(anPipe[0]);
  close(anPipe[1]);
}

TEST(DrawsInPlace, OnATerminal) {
#if defined(_WIN32)
  if (!GetConsoleWindow() && !AllocConsole())
    GTEST_SKIP() << "no console to be had here";
  // A screen buffer of the console's, with the escapes off, as an old
  // program may leave one: they are turned on for the drawing.
  const HANDLE hBuffer =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(hBuffer, INVALID_HANDLE_VALUE);
  DWORD dwMode = 0;
  ASSERT_TRUE(GetConsoleMode(hBuffer, &dwMode));
  SetConsoleMode(hBuffer, dwMode & ~DWORD(ENABLE_VIRTUAL_TERMINAL_PROCESSING));
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(hBuffer), _O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(IsTerminal(fd));
  const bool bDraws = DrawsInPlace(fd);
  ASSERT_TRUE(GetConsoleMode(hBuffer, &dwMode));
  // Where the console refuses the escapes the output stays plain.
  EXPECT_EQ(bDraws, (dwMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0);
  if (!bDraws)
    GTEST_SKIP() << "this console takes no escapes";
  _close(fd);
#else
  const int fdMaster = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(fdMaster, 0);
  ASSERT_EQ(grantpt(fdMaster), 0);
  ASSERT_EQ(unlockpt(fdMaster), 0);
  const int fdSlave = open(ptsname(fdMaster), O_RDWR | O_NOCTTY);
  ASSERT_GE(fdSlave, 0);
  EXPECT_TRUE(IsTerminal(fdSlave));
  EXPECT_TRUE(DrawsInPlace(fdSlave));
  close(fdSlave);
  close(fdMaster);
#endif
}

} // namespace
