// Whole updates against the simulated Korvex, each timed against a fixed
// floor: what the line and the device take whatever the program does. The
// update is stop-and-wait, so each of its 39 messages (identity, erase, 36
// blocks, finish) costs its round trip on the wire plus the device's reply
// delay, and each block the 10 ms pause after its reply. Paced, the worker
// learns of a reply only at the dispatcher's next 50 ms tick, so each round
// trip is rounded up to the tick after it.
#include "app/updater_session.h"
#include "bench/figures.h"
#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "res/texts.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scripted_window.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DIN_BAUD = 31250;
constexpr uint32_t CHILD_LIMIT_MS = 300000;
constexpr double UPDATE_TARGET = 1.10;
constexpr double PACED_TARGET = 1.03;
constexpr double DIN_TARGET = 1.02;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One message of the update and its answer: the bytes on the line both ways,
// and whether the pause follows the answer.
struct CRoundTrip {
  uint64_t nBytes;
  bool bPaused;
};

std::vector<CRoundTrip> UpdateRoundTrips() {
  constexpr uint64_t IDENTITY_REQUEST = 6, IDENTITY_REPLY = 15, COMMAND = 6, REPLY = 7;
  constexpr uint64_t BLOCK_FRAME = 18; // header, address, length, CRC, F7
  std::vector<CRoundTrip> trips = {{IDENTITY_REQUEST + IDENTITY_REPLY, false},
                                   {COMMAND + REPLY, false}};
  for (uint32_t nOffset = 0; nOffset < IMAGE_SIZE; nOffset += uint32_t(BLOCK_LENGTH)) {
    const auto nLength = int32_t(std::min<uint32_t>(BLOCK_LENGTH, IMAGE_SIZE - nOffset));
    trips.push_back({uint64_t(PackedLength(nLength)) + BLOCK_FRAME + REPLY, true});
  }
  trips.push_back({COMMAND + REPLY, false});
  return trips;
}

// The seconds no update can beat on a line of nBaud (0: a line whose wire
// time is negligible, a pty) against a device that answers after
// nReplyDelayMs. Paced, each message goes out right after a tick (the
// identity request with the timer's start) and its answer is read at the
// first tick after it has arrived.
double FloorSeconds(long nBaud, uint32_t nReplyDelayMs, bool bPaced) {
  const UpdateTiming timing;
  const double dPeriod = timing.nPollPeriodMs / 1000.0;
  double dFloor = 0;
  for (const CRoundTrip& trip : UpdateRoundTrips()) {
    double dTrip = (nBaud > 0 ? double(trip.nBytes) * 10 / double(nBaud) : 0) +
                   nReplyDelayMs / 1000.0 + (trip.bPaused ? timing.nBlockPauseMs / 1000.0 : 0);
    if (bPaced)
      dTrip = (std::floor(dTrip / dPeriod + 1e-9) + 1) * dPeriod;
    dFloor += dTrip;
  }
  return dFloor;
}

struct CUpdateRun {
  double m_dSeconds = 0;
  bool m_bCompleted = false;
};

// One whole update on the ports the hub has selected, from Execute to the
// worker's end. The timer starts again with Execute, so that the paced
// floor's ticks are the run's.
CUpdateRun TimeUpdate(CVantorUpdatorDlg& dlg, CScriptedWindow& window) {
  const Clock::time_point start = Clock::now();
  dlg.Update().StartDispatcher();
  dlg.OnExecute();
  const bool bEnded = dlg.WaitForWorker(CHILD_LIMIT_MS);
  CUpdateRun run;
  run.m_dSeconds = Seconds(Clock::now() - start);
  const CScriptedWindow::State state = window.Snapshot();
  run.m_bCompleted = bEnded && state.errorBoxes.empty() &&
                     state.Text(IDC_STATUS) == TEXT_UPDATE_COMPLETED;
  return run;
}

bool EqualsImage(const std::vector<uint8_t>& flash) {
  const uint8_t* pImage = LocateFirmwareImage();
  return flash.size() == IMAGE_SIZE && std::equal(flash.begin(), flash.end(), pImage);
}

UpdateTiming Timing(bool bPaced) {
  UpdateTiming timing;
  timing.bPaced = bPaced;
  return timing;
}

void BM_UpdateVirtual(benchmark::State& state) {
  std::vector<double> seconds;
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
    seconds.push_back(run.m_dSeconds);
  }
  ReportFigure(state, "update, simulated Korvex on the virtual backend", Median(seconds),
               FloorSeconds(0, 0, false), UPDATE_TARGET);
}
BENCHMARK(BM_UpdateVirtual)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Updates korvex-sim over its pty, in this process: the line unpaced or at
// nBaud, the device answering every message after nReplyDelayMs.
void UpdateOverPty(benchmark::State& state, long nBaud, uint32_t nReplyDelayMs, bool bPaced,
                   double dTarget) {
  CTempDir dir;
  std::vector<double> seconds;
  for (auto _ : state) {
    const std::string strFlash = dir.Path("flash.bin");
    std::remove(strFlash.c_str());
    std::vector<std::string> args = {"--flash-out", strFlash};
    if (nBaud > 0)
      args.insert(args.end(), {"--baud", std::to_string(nBaud)});
    if (nReplyDelayMs > 0)
      for (const char* pszKind : {"identity", "erase", "block", "finish"})
        args.insert(args.end(), {"--delay", std::string(pszKind) + ":" + std::to_string(nReplyDelayMs)});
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
      CScriptedWindow& window = session.Open(std::make_unique<CScriptedWindow>(), Timing(bPaced));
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
    seconds.push_back(run.m_dSeconds);
  }
  std::string strWhat = "update, korvex-sim on a pty";
  if (nBaud > 0)
    strWhat += " at " + std::to_string(nBaud) + " baud";
  strWhat += ", reply delay " + std::to_string(nReplyDelayMs) + " ms";
  if (bPaced)
    strWhat += ", --paced";
  ReportFigure(state, strWhat, Median(seconds), FloorSeconds(nBaud, nReplyDelayMs, bPaced), dTarget);
}

// The sweep of reply delays: range(0) the delay in ms, range(1) 1 for paced.
void BM_UpdatePty(benchmark::State& state) {
  const bool bPaced = state.range(1) != 0;
  UpdateOverPty(state, 0, uint32_t(state.range(0)), bPaced, bPaced ? PACED_TARGET : UPDATE_TARGET);
}
BENCHMARK(BM_UpdatePty)
    ->ArgsProduct({{0, 10, 30, 50, 100}, {0, 1}})
    ->ArgNames({"delay_ms", "paced"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_UpdatePty31250Baud(benchmark::State& state) {
  UpdateOverPty(state, DIN_BAUD, 0, false, DIN_TARGET);
}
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
// the slowest timed against one copy alone. The copies take their instance
// numbers 1..20 in a private runtime folder.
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
    std::vector<double> seconds(COPIES, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < COPIES; ++i)
      threads.emplace_back([&, i] { seconds[size_t(i)] = TimeUpdateProgram(sims[size_t(i)]->Path(), runtime.Root()); });
    for (std::thread& thread : threads)
      thread.join();
    const double dSlowest = *std::max_element(seconds.begin(), seconds.end());
    state.SetIterationTime(dSlowest);
    if (*std::min_element(alone.begin(), alone.end()) < 0 ||
        *std::min_element(seconds.begin(), seconds.end()) < 0) {
      state.SkipWithError("an update did not complete");
      return;
    }
    ReportFigure(state, "twenty korvex-update copies at once, the slowest against one alone",
                 dSlowest, Median(alone), UPDATE_TARGET);
  }
}
BENCHMARK(BM_TwentyCopies)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
