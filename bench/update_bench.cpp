// Whole updates against the simulated Korvex, timed against the floor that
// the protocol sets itself: a reply reaches the worker only at the
// dispatcher's next tick, so an update against an instant device lasts one
// tick for each of its 39 replies (identity, erase, 36 blocks, finish).
#include "app/updater_session.h"
#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "res/texts.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scripted_window.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int UPDATE_REPLIES = 39;
constexpr int DIN_BAUD = 31250;
constexpr uint32_t CHILD_LIMIT_MS = 300000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double PollPeriodSeconds() { return UpdateTiming().nPollPeriodMs / 1000.0; }

// Bytes on the line in both directions during one update, each message once.
uint64_t UpdateWireBytes() {
  constexpr uint64_t IDENTITY_REQUEST = 6, IDENTITY_REPLY = 15, COMMAND = 6, REPLY = 7;
  uint64_t nBytes = IDENTITY_REQUEST + IDENTITY_REPLY + 2 * COMMAND + (UPDATE_REPLIES - 1) * REPLY;
  for (uint32_t nOffset = 0; nOffset < IMAGE_SIZE; nOffset += uint32_t(BLOCK_LENGTH))
    nBytes += uint64_t(PackedLength(int32_t(std::min<uint32_t>(BLOCK_LENGTH, IMAGE_SIZE - nOffset)))) + 18;
  return nBytes;
}

// Counts the dispatcher's ticks on their way to the hub.
struct CTickCount {
  CVantorUpdatorDlg* m_pDlg;
  std::atomic<int> m_nTicks{0};
};

void CountingPollTimerProc(uint32_t nTimerId, uint32_t nMsg, uintptr_t nUser, uintptr_t nParam1,
                           uintptr_t nParam2) {
  auto* pCount = reinterpret_cast<CTickCount*>(nUser);
  ++pCount->m_nTicks;
  CVantorUpdatorDlg::PollTimerProc(nTimerId, nMsg, reinterpret_cast<uintptr_t>(pCount->m_pDlg),
                                   nParam1, nParam2);
}

struct CUpdateRun {
  double m_dSeconds = 0;
  int m_nTicks = 0;
  bool m_bCompleted = false;
};

// One whole update on the ports the hub has selected, from Execute to the
// worker's end, with the dispatcher's ticks counted from the same moment.
CUpdateRun TimeUpdate(CVantorUpdatorDlg& dlg, CScriptedWindow& window) {
  CTickCount count{&dlg};
  const Clock::time_point start = Clock::now();
  dlg.m_timer.Start(UpdateTiming().nPollPeriodMs, CountingPollTimerProc, reinterpret_cast<uintptr_t>(&count));
  dlg.OnExecute();
  const bool bEnded = dlg.WaitForWorker(CHILD_LIMIT_MS);
  CUpdateRun run;
  run.m_dSeconds = Seconds(Clock::now() - start);
  run.m_nTicks = count.m_nTicks;
  dlg.m_timer.Stop();
  const CScriptedWindow::State state = window.Snapshot();
  run.m_bCompleted = bEnded && state.errorBoxes.empty() &&
                     state.Text(IDC_STATUS) == TEXT_UPDATE_COMPLETED;
  return run;
}

bool EqualsImage(const std::vector<uint8_t>& flash) {
  const uint8_t* pImage = LocateFirmwareImage();
  return flash.size() == IMAGE_SIZE && std::equal(flash.begin(), flash.end(), pImage);
}

// Collects the runs of one benchmark into its counters.
class CRunCounters {
public:
  // dFloor: the seconds the protocol needs for the run, or 0 for ticks
  // counted x the period.
  void Add(const CUpdateRun& run, double dFloor) {
    const double dRatio = run.m_dSeconds / (dFloor > 0 ? dFloor : run.m_nTicks * PollPeriodSeconds());
    m_dRatioSum += dRatio;
    m_dRatioMax = std::max(m_dRatioMax, dRatio);
    m_nTicksMax = std::max(m_nTicksMax, run.m_nTicks);
    ++m_nRuns;
  }
  void Report(benchmark::State& state, const char* pszRatio) const {
    state.counters[std::string(pszRatio) + "_mean"] = m_dRatioSum / std::max(m_nRuns, 1);
    state.counters[std::string(pszRatio) + "_max"] = m_dRatioMax;
    state.counters["ticks_max"] = m_nTicksMax;
  }

private:
  double m_dRatioSum = 0;
  double m_dRatioMax = 0;
  int m_nTicksMax = 0;
  int m_nRuns = 0;
};

void BM_UpdateVirtual(benchmark::State& state) {
  CRunCounters counters;
  for (auto _ : state) {
    CUpdaterSession session;
    if (session.IsRefused()) {
      state.SkipWithError("every instance number is taken");
      return;
    }
    CKorvexSim& sim = session.Devices().AddSimulatedKorvex(session.GetInstanceNo());
    CScriptedWindow& window = session.Open(std::make_unique<CScriptedWindow>());
    CVantorUpdatorDlg& dlg = session.Hub();
    dlg.OnInitDialog();
    const CUpdateRun run = TimeUpdate(dlg, window);
    state.SetIterationTime(run.m_dSeconds);
    if (!run.m_bCompleted || !sim.IsFinished() || !EqualsImage(sim.Flash())) {
      state.SkipWithError("the update did not complete");
      return;
    }
    counters.Add(run, 0);
  }
  counters.Report(state, "x_floor");
}
BENCHMARK(BM_UpdateVirtual)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);


// Updates korvex-sim over its pty, unpaced or at nBaud, in this process.
void UpdateOverPty(benchmark::State& state, long nBaud) {
  const double dFloor = nBaud > 0 ? double(UpdateWireBytes()) * 10 / double(nBaud) +
                                        UPDATE_REPLIES * PollPeriodSeconds()
                                  : 0;
  CTempDir dir;
  CRunCounters counters;
  for (auto _ : state) {
    const std::string strFlash = dir.Path("flash.bin");
    std::remove(strFlash.c_str());
    std::vector<std::string> args = {"--flash-out", strFlash};
    if (nBaud > 0)
      args.insert(args.end(), {"--baud", std::to_string(nBaud)});
    CUpdateRun run;
    {
      CSimProcess sim(KORVEX_SIM_PROGRAM, args);
      if (sim.Path().empty()) {
        state.SkipWithError("korvex-sim did not start");
        return;
      }
      CUpdaterSession session;
      if (session.IsRefused()) {
        state.SkipWithError("every instance number is taken");
        return;
      }
      int nIn = -1, nOut = -1;
      session.Devices().AddPortPath(sim.Path(), &nIn, &nOut);
      CScriptedWindow& window = session.Open(std::make_unique<CScriptedWindow>());
      CVantorUpdatorDlg& dlg = session.Hub();
      dlg.OnInitDialog();
      dlg.m_cmbMidiIn.SetCurSel(nIn);
      dlg.m_cmbMidiOut.SetCurSel(nOut);
      run = TimeUpdate(dlg, window);
    }
    state.SetIterationTime(run.m_dSeconds);
    const std::string strWritten = ReadWholeFile(strFlash);
    if (!run.m_bCompleted || !EqualsImage(std::vector<uint8_t>(strWritten.begin(), strWritten.end()))) {
      state.SkipWithError("the update did not complete");
      return;
    }
    counters.Add(run, dFloor);
  }
  counters.Report(state, nBaud > 0 ? "x_wire_ticks" : "x_floor");
}

void BM_UpdatePty(benchmark::State& state) { UpdateOverPty(state, 0); }
BENCHMARK(BM_UpdatePty)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UpdatePty31250Baud(benchmark::State& state) { UpdateOverPty(state, DIN_BAUD); }
BENCHMARK(BM_UpdatePty31250Baud)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One korvex-update run against korvex-sim on its pty: its seconds, or a
// negative value when it did not complete.
double TimeUpdateProgram(const std::string& strPort, const std::string& strRuntimeDir) {
  const Clock::time_point start = Clock::now();
  CChildProcess update(KORVEX_UPDATE_PROGRAM, {"--port", strPort, "--quiet"},
                       {"XDG_RUNTIME_DIR=" + strRuntimeDir});
  const int nStatus = update.Wait(CHILD_LIMIT_MS);
  const double dSeconds = Seconds(Clock::now() - start);
  return nStatus == 0 ? dSeconds : -1;
}

// Twenty copies of korvex-update updating twenty korvex-sim devices at once,
// each timed against one copy alone. The copies take their instance numbers
// 1..20 in a private runtime folder.
void BM_TwentyCopies(benchmark::State& state) {
  constexpr int COPIES = 20;
  CTempDir runtime;
  chmod(runtime.Root().c_str(), 0700);
  for (auto _ : state) {
    std::vector<std::unique_ptr<CSimProcess>> sims;
    for (int i = 0; i < COPIES; ++i) {
      sims.push_back(std::make_unique<CSimProcess>(KORVEX_SIM_PROGRAM, std::vector<std::string>{}));
      if (sims.back()->Path().empty()) {
        state.SkipWithError("korvex-sim did not start");
        return;
      }
    }
    std::vector<double> alone;
    for (int i = 0; i < 3; ++i)
      alone.push_back(TimeUpdateProgram(sims[0]->Path(), runtime.Root()));
    std::sort(alone.begin(), alone.end());
    const double dAlone = alone[1]; // the median
    std::vector<double> seconds(COPIES, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < COPIES; ++i)
      threads.emplace_back([&, i] { seconds[size_t(i)] = TimeUpdateProgram(sims[size_t(i)]->Path(), runtime.Root()); });
    for (std::thread& thread : threads)
      thread.join();
    state.SetIterationTime(*std::max_element(seconds.begin(), seconds.end()));
    if (alone[0] < 0 || *std::min_element(seconds.begin(), seconds.end()) < 0) {
      state.SkipWithError("an update did not complete");
      return;
    }
    double dSum = 0;
    for (double d : seconds)
      dSum += d;
    state.counters["alone_s"] = dAlone;
    state.counters["x_alone_mean"] = dSum / COPIES / dAlone;
    state.counters["x_alone_max"] = *std::max_element(seconds.begin(), seconds.end()) / dAlone;
  }
}
BENCHMARK(BM_TwentyCopies)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
