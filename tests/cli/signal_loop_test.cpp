// Signals at random moments of many updates of the simulated Korvex, run in
// this process with short timing: SIGINT and SIGTERM end each run promptly;
// SIGHUP and SIGPIPE (with the output cut off at that moment, as a closed
// terminal or pipe does) end it before the erase with nothing changed, and
// after it let it finish with the flash exact. SIGXFSZ, and stops (Ctrl-Z
// and fg, longer than the time limit; SIGTTOU, which stops a job in the
// background of a terminal) end nothing: the update finishes, the flash
// exact, and standard error says no word of a failure. A program of its
// own: the signals are blocked in every thread from the first, as in
// korvex-update.
#include "app/firmware_choice.h"
#include "app/updater_session.h"
#include "protocol/firmware_image.h"
#include "sim/korvex_sim.h"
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

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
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

// The time limit of a run that is stopped, and how long the stop lasts:
// longer than the limit, so that only a limit counted again from the
// SIGCONT keeps the run from a false time-out.
constexpr uint32_t STOPPED_RUN_LIMIT_MS = 200;
constexpr int STOP_US = 250000;

bool IsStop(int nSignal) { return nSignal == SIGTSTP || nSignal == SIGTTOU; }

// True while the process nPid is stopped; only calls that a forked child of
// a process with threads may make.
bool IsStopped(pid_t nPid) {
  char szPath[32] = "/proc/";
  char* p = szPath + 6;
  char szDigits[16];
  int nDigits = 0;
  for (pid_t n = nPid; n > 0; n /= 10)
    szDigits[nDigits++] = char('0' + n % 10);
  while (nDigits > 0)
    *p++ = szDigits[--nDigits];
  const char szStat[] = "/stat";
  for (const char ch : szStat)
    *p++ = ch;
  char szLine[256];
  const int fd = open(szPath, O_RDONLY);
  const ssize_t n = fd >= 0 ? read(fd, szLine, sizeof szLine - 1) : -1;
  if (fd >= 0)
    close(fd);
  // "PID (NAME) STATE ...": the name may hold spaces, not ") ".
  for (ssize_t i = n - 2; i > 0; --i)
    if (szLine[i] == ')' && szLine[i + 1] == ' ')
      return i + 2 < n && szLine[i + 2] == 'T';
  return false;
}

// Stops this process with nSignal, as Ctrl-Z does, and has a child
// continue it nStopUs after the stop began, as fg does. A signal ignored
// (SIGTTOU, once an update here has erased) stops nothing: it is sent alone.
void StopFor(int nSignal, int nStopUs) {
  struct sigaction action;
  if (sigaction(nSignal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
    kill(getpid(), nSignal);
    return;
  }
  const pid_t nParent = getpid();
  const pid_t nChild = fork();
  if (nChild == 0) {
    // A stop that does not come (a group the system does not stop) is
    // waited for a while, then continued all the same.
    for (int i = 0; i < 500 && !IsStopped(nParent); ++i)
      usleep(1000);
    usleep(useconds_t(nStopUs));
    kill(nParent, SIGCONT);
    _exit(0);
  }
  kill(nParent, nSignal);
  waitpid(nChild, nullptr, 0);
}

// An update of the simulated Korvex in this process, made of korvex-update's
// own parts as main.cpp puts them together.
struct CRunRig {
  CRunRig(CSignalWatch& signals, COutputWriter& output, const UpdateTiming& timing,
          const CKorvexSimOptions& simOptions = {})
      : wakes(signals, output), view(TerminalMode::Plain, output),
        sim(session.Devices().AddSimulatedKorvex(session.GetInstanceNo(), simOptions)) {
    CChosenPorts ports;
    CUpdateOptions options;
    options.bSimulate = true;
    std::string strError;
    EXPECT_EQ(ChoosePorts(session, options, ports, strError), EXIT_COMPLETED) << strError;
    pDevice = std::make_unique<CDeviceRun>(session.Devices().Driver(), ProgramFirmware(), timing,
                                           ports.in, ports.out);
    pDevice->AddObserver(&trace);
    pDevice->AddObserver(&view);
    pRun = std::make_unique<CUpdateRun>(*pDevice, view, trace, std::string(), wakes);
  }
  CRunWakes wakes;
  CTrace trace;
  CTerminalView view;
  CUpdaterSession session;
  CKorvexSim& sim;
  std::unique_ptr<CDeviceRun> pDevice;
  std::unique_ptr<CUpdateRun> pRun;
};

struct COutcome {
  int nStatus = -1;
  bool bEraseSent = false;
  std::vector<uint8_t> flash;
  Clock::duration sinceSignal{};
  std::string strErr; // what standard error was given
};

// One update; nSignal (0: none) is raised nDelayUs after it starts.
COutcome RunOnce(int nSignal, int nDelayUs) {
  CSignalWatch signals;
  std::atomic<bool> bCut{false};
  std::mutex errLock;
  std::string strErr;
  // The output takes everything until it is cut off.
  COutputWriter output(COutputWriter::DEFAULT_CAPACITY,
                       [&](int nStream, const char* pData, size_t nCount) -> long long {
                         if (bCut)
                           return -EPIPE;
                         if (nStream == 2) {
                           std::lock_guard<std::mutex> guard(errLock);
                           strErr.append(pData, nCount);
                         }
                         return static_cast<long long>(nCount);
                       });
  UpdateTiming timing;
  timing.nBlockPauseMs = 0;
  timing.nPollPeriodMs = 1;
  if (nSignal == SIGTSTP)
    timing.nReplyTimeoutMs = STOPPED_RUN_LIMIT_MS;
  CRunRig rig(signals, output, timing);

  const auto start = Clock::now();
  Clock::time_point signalled = Clock::time_point::max();
  std::thread raiser([&] {
    if (nSignal == 0)
      return;
    std::this_thread::sleep_for(std::chrono::microseconds(nDelayUs));
    if (nSignal == SIGHUP || nSignal == SIGPIPE)
      bCut = true;
    signalled = Clock::now();
    if (IsStop(nSignal))
      StopFor(nSignal, nSignal == SIGTSTP ? STOP_US : 0);
    else
      kill(getpid(), nSignal);
  });
  COutcome outcome;
  const int nStatus = rig.pRun->Update(false);
  const auto ended = Clock::now();
  raiser.join();
  // The signal is the watch's before the next run's watch is made.
  const bool bWatched = nSignal != 0 && nSignal != SIGXFSZ && !IsStop(nSignal);
  for (int i = 0; bWatched && i < 60000 && !signals.EndingSignal() && !signals.HangUpSignal(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string strResult = rig.pRun->Result(nStatus);
  outcome.nStatus = FinishRun(nStatus, strResult, rig.view, rig.trace, rig.pDevice->Account(),
                              output, signals, start);
  outcome.bEraseSent = rig.pDevice->Account().EraseSent();
  outcome.sinceSignal = ended > signalled ? ended - signalled : Clock::duration{};
  outcome.flash = rig.sim.Flash();
  output.Flush(60000);
  std::lock_guard<std::mutex> guard(errLock);
  outcome.strErr = strErr;
  return outcome;
}

// Each SIGCONT, the end of a stop, has the limit under way counted again
// from it: a block the device never answers times out a whole limit after
// the last one, not a limit after it was sent.
TEST(SignalLoop, EachContinueCountsTheLimitAgain) {
  constexpr uint32_t LIMIT_MS = 150;
  const CTempDir dir;
  setenv("XDG_RUNTIME_DIR", dir.Root().c_str(), 1);
  CSignalWatch signals;
  COutputWriter output(COutputWriter::DEFAULT_CAPACITY,
                       [](int, const char*, size_t nCount) { return static_cast<long long>(nCount); });
  CKorvexSimOptions silent;
  silent.m_abSilent[SIM_MSG_BLOCK] = true;
  UpdateTiming timing;
  timing.nPollPeriodMs = 1;
  timing.nReplyTimeoutMs = LIMIT_MS;
  CRunRig rig(signals, output, timing, silent);
  std::atomic<bool> bEnded{false};
  bool bEndedBefore = false;
  Clock::time_point continued;
  std::thread continuer([&] {
    for (int i = 0; i < 60000 && rig.pDevice->Account().nBlocksSent == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(LIMIT_MS * 3 / 4));
      if (i == 0)
        bEndedBefore = bEnded;
      continued = Clock::now();
      kill(getpid(), SIGCONT);
    }
  });
  EXPECT_EQ(rig.pRun->Update(false), EXIT_TIMEOUT);
  const Clock::time_point ended = Clock::now();
  bEnded = true;
  continuer.join();
  if (bEndedBefore)
    GTEST_SKIP() << "the machine took longer than the limit to come to the first SIGCONT";
  EXPECT_GE(ended - continued, std::chrono::milliseconds(LIMIT_MS));
  rig.pRun->Result(EXIT_TIMEOUT);
  FinishRun(EXIT_TIMEOUT, "", rig.view, rig.trace, rig.pDevice->Account(), output, signals, Clock::now());
}

TEST(SignalLoop, OnlyTheOwnerStopsAnUpdateOnceErased) {
  PrepareProcess();
  // A group of its own, whose parent is of the same session: the system
  // stops it on SIGTSTP and SIGTTOU rather than drop them as it does for a
  // group that no shell could continue.
  setpgid(0, 0);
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
  // The stops last longer than a run: few of them.
  const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGPIPE,
                         SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGXFSZ, SIGTTOU, SIGTTOU};
  int nStopped = 0, nFinished = 0, nRefused = 0, nPaused = 0;
  for (int nRun = 0; nRun < RUNS; ++nRun) {
    const int nSignal = nRun % 50 == 7 ? SIGTSTP : SIGNALS[random() % 16];
    // Half the moments fall in the update's first hundredth, where the
    // identification and the erase are: a short stretch, but the one where
    // a hang-up must still end the run.
    const uint32_t nWithinUs = random() % 2 ? uint32_t(nSpanUs) : uint32_t(nSpanUs / 100 + 1);
    const int nDelayUs = int(random() % nWithinUs);
    SCOPED_TRACE("run " + std::to_string(nRun) + ": signal " + std::to_string(nSignal) +
                 " after " + std::to_string(nDelayUs) + " us");
    const COutcome outcome = RunOnce(nSignal, nDelayUs);
    const bool bOwner = nSignal == SIGINT || nSignal == SIGTERM;
    if (nSignal == SIGXFSZ || IsStop(nSignal)) {
      // Nothing ends the run: it finishes whole, and says no failure.
      ++nPaused;
      EXPECT_EQ(outcome.nStatus, EXIT_COMPLETED) << outcome.strErr;
      EXPECT_TRUE(outcome.flash == image);
      EXPECT_EQ(outcome.strErr, "");
    } else if (outcome.nStatus == EXIT_COMPLETED || outcome.nStatus == EXIT_OUTPUT_LOST) {
      // Not stopped: the image whole.
      ++nFinished;
      EXPECT_TRUE(outcome.flash == image);
      EXPECT_TRUE(!bOwner || outcome.nStatus == EXIT_COMPLETED);
    } else if (bOwner) {
      ++nStopped;
      EXPECT_EQ(outcome.nStatus, EXIT_SIGNAL_BASE + nSignal);
      EXPECT_LT(outcome.sinceSignal, END_BOUND);
      // Its words: what the owner's stop left.
      EXPECT_NE(outcome.strErr.find(outcome.bEraseSent ? " after the erase was sent: "
                                                       : " before the erase: nothing on the "
                                                         "Korvex was changed"),
                std::string::npos)
          << outcome.strErr;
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
  EXPECT_GT(nPaused, 0);
  std::printf("%d runs: %d stopped by the owner, %d finished, %d ended before the erase, %d "
              "stopped or sent SIGXFSZ and finished\n",
              RUNS, nStopped, nFinished, nRefused, nPaused);
}

} // namespace
