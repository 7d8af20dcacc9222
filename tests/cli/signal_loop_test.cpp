// Signals at random moments of many updates of the simulated Korvex, run in
// this process with short timing: SIGINT and SIGTERM end each run promptly;
// SIGHUP and SIGPIPE (with the output cut off at that moment, as a closed
// terminal or pipe does) end it before the erase with nothing changed, and
// after it let it finish with the flash exact. A program of its own: the
// signals are blocked in every thread from the first, as in korvex-update.
#include "app/firmware_choice.h"
#include "app/updater_session.h"
#include "protocol/firmware_image.h"
#include "tools/korvex-update/device_run.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/output_writer.h"
#include "tools/korvex-update/port_choice.h"
#include "tools/korvex-update/signal_watch.h"
#include "tools/korvex-update/terminal_view.h"
#include "tools/korvex-update/trace.h"
#include "tools/korvex-update/update_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
// Far more than the way out takes; the sanitizers' builds run many times
// slower on a loaded machine.
constexpr auto END_BOUND = std::chrono::milliseconds(SANITIZED ? 3000 : 1000);
// 200 where an update is cheap; fewer where the sanitizers slow it down.
constexpr int RUNS = SANITIZED ? 60 : 200;

struct COutcome {
  int nStatus = -1;
  bool bEraseSent = false;
  std::vector<uint8_t> flash;
  Clock::duration sinceSignal{};
};

// One update; nSignal (0: none) is raised nDelayUs after it starts.
COutcome RunOnce(int nSignal, int nDelayUs) {
  CSignalWatch signals;
  std::atomic<bool> bCut{false};
  // The output takes everything until it is cut off.
  COutputWriter output(COutputWriter::DEFAULT_CAPACITY,
                       [&bCut](int, const char*, size_t nCount) -> long long {
                         return bCut ? -EPIPE : static_cast<long long>(nCount);
                       });
  CTrace trace;
  CTerminalView view(TerminalMode::Plain, output);
  CUpdaterSession session;
  CKorvexSim& sim = session.Devices().AddSimulatedKorvex(session.GetInstanceNo());
  UpdateTiming timing;
  timing.nBlockPauseMs = 0;
  timing.nPollPeriodMs = 1;
  CChosenPorts ports;
  CUpdateOptions options;
  options.bSimulate = true;
  std::string strError;
  EXPECT_EQ(ChoosePorts(session, options, ports, strError), EXIT_COMPLETED) << strError;
  CDeviceRun device(session.Devices().Driver(), ProgramFirmware(), timing, ports.in, ports.out);
  device.AddObserver(&trace);
  device.AddObserver(&view);
  CRunWakes wakes(signals, output);
  CUpdateRun run(device, view, trace, std::string(), wakes);

  const auto start = Clock::now();
  Clock::time_point signalled = Clock::time_point::max();
  std::thread raiser([&] {
    if (nSignal == 0)
      return;
    std::this_thread::sleep_for(std::chrono::microseconds(nDelayUs));
    if (nSignal == SIGHUP || nSignal == SIGPIPE)
      bCut = true;
    signalled = Clock::now();
    kill(getpid(), nSignal);
  });
  COutcome outcome;
  const int nStatus = run.Update(false);
  const auto ended = Clock::now();
  raiser.join();
  // The signal is the watch's before the next run's watch is made.
  for (int i = 0; nSignal != 0 && i < 60000 && !signals.EndingSignal() && !signals.HangUpSignal();
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string strResult = run.Result(nStatus);
  outcome.nStatus =
      FinishRun(nStatus, strResult, view, trace, device.Account(), output, signals, start);
  outcome.bEraseSent = device.Account().EraseSent();
  outcome.sinceSignal = ended > signalled ? ended - signalled : Clock::duration{};
  outcome.flash = sim.Flash();
  return outcome;
}

TEST(SignalLoop, OnlyTheOwnerStopsAnUpdateOnceErased) {
  const CTempDir dir;
  setenv("XDG_RUNTIME_DIR", dir.Root().c_str(), 1);
  const std::vector<uint8_t> image(LocateFirmwareImage(), LocateFirmwareImage() + IMAGE_SIZE);
  const std::vector<uint8_t> untouched(IMAGE_SIZE, 0);

  // How long a whole update takes here: the signals fall within it.
  const auto start = Clock::now();
  const COutcome whole = RunOnce(0, 0);
  ASSERT_EQ(whole.nStatus, EXIT_COMPLETED);
  ASSERT_TRUE(whole.flash == image);
  const int nSpanUs = int(std::chrono::duration_cast<std::chrono::microseconds>(
                              Clock::now() - start)
                              .count());

  std::mt19937 random(21);
  const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  int nStopped = 0, nFinished = 0, nRefused = 0;
  for (int nRun = 0; nRun < RUNS; ++nRun) {
    const int nSignal = SIGNALS[random() % 4];
    // Half the moments fall in the update's first hundredth, where the
    // identification and the erase are: a short stretch, but the one where
    // a hang-up must still end the run.
    const uint32_t nWithinUs = random() % 2 ? uint32_t(nSpanUs) : uint32_t(nSpanUs / 100 + 1);
    const int nDelayUs = int(random() % nWithinUs);
    SCOPED_TRACE("run " + std::to_string(nRun) + ": signal " + std::to_string(nSignal) +
                 " after " + std::to_string(nDelayUs) + " us");
    const COutcome outcome = RunOnce(nSignal, nDelayUs);
    const bool bOwner = nSignal == SIGINT || nSignal == SIGTERM;
    if (outcome.nStatus == EXIT_COMPLETED || outcome.nStatus == EXIT_OUTPUT_LOST) {
      // Not stopped: the image whole.
      ++nFinished;
      EXPECT_TRUE(outcome.flash == image);
      EXPECT_TRUE(!bOwner || outcome.nStatus == EXIT_COMPLETED);
    } else if (bOwner) {
      ++nStopped;
      EXPECT_EQ(outcome.nStatus, EXIT_SIGNAL_BASE + nSignal);
      EXPECT_LT(outcome.sinceSignal, END_BOUND);
    } else {
      // Before the erase: as Ctrl-C, nothing changed. The output cut off
      // may be what was noticed first.
      ++nRefused;
      EXPECT_TRUE(outcome.nStatus == EXIT_SIGNAL_BASE + nSignal ||
                  outcome.nStatus == EXIT_SIGNAL_BASE + SIGPIPE)
          << outcome.nStatus;
      EXPECT_FALSE(outcome.bEraseSent);
      EXPECT_TRUE(outcome.flash == untouched);
    }
    if (HasFailure())
      break;
  }
  // The moments spread over the whole update: each way of ending was seen.
  EXPECT_GT(nStopped, 0);
  EXPECT_GT(nFinished, 0);
  // The stretch before the erase is short: only 200 runs hit it for sure.
  if (!SANITIZED) {
    EXPECT_GT(nRefused, 0);
  }
  std::printf("%d runs: %d stopped by the owner, %d finished, %d ended before the erase\n", RUNS,
              nStopped, nFinished, nRefused);
}

} // namespace
