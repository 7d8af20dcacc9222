// The test programs' main on Windows. A program that returns from main ends
// in ExitProcess, and Wine's first kills the process's other threads
// wherever they are, then runs the libraries' detach code: a thread killed
// while it held Wine's lock of the waits on an address (as it waited for or
// woke a lock of the heap, a mutex or a condition variable) leaves that
// lock held, and the next wait or wake there spins for ever, so a test that
// passed never ends. Threads are under way at that moment in the ordinary
// course: the output writer's, which end as their writer goes, and WinMM's
// timer thread, which ends after the last timer. So the program ends itself
// with TerminateProcess once its output is out: every thread ends at once
// and nothing runs after them, on Windows as under Wine.
#include <gtest/gtest.h>

#include <cstdio>

#include <windows.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int nStatus = RUN_ALL_TESTS();
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(nStatus));
  return nStatus;
}
