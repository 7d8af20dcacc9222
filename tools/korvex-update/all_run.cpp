#include "tools/korvex-update/all_run.h"

#include "app/firmware_choice.h"
#include "app/vantor_updator_app.h"
#include "cli/port_path.h"
#include "protocol/firmware_image.h"
#include "protocol/messages.h"
#include "protocol/sysex_catalogue.h"
#include "protocol/update_sequence.h"
#include "tools/korvex-update/all_ports.h"
#include "tools/korvex-update/device_run.h"
#include "tools/korvex-update/error_report.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/identity_report.h"
#include "tools/korvex-update/port_choice.h"
#include "tools/korvex-update/terminal_view.h"
#include "tools/korvex-update/trace.h"
#include "tools/korvex-update/update_run.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long the job waits at most between two looks at its devices, a
// signal and the terminal's width; the table is redrawn at most this often
// for the devices' progress.
constexpr int WATCH_PERIOD_MS = 100;
// A device that finds no instance number free tries again when one of
// ours ends, or after this long (another program may free one).
constexpr auto INSTANCE_RETRY = std::chrono::seconds(1);
// How long the output may take no byte before what is left of it is given
// up, at the question and at the end.
constexpr uint32_t FLUSH_STALL_MS = 2000;

constexpr const char NOT_STARTED[] = "not started: nothing on the Korvex was changed";
constexpr const char WAITING_FOR_NUMBER[] = "waiting for a free instance number";

enum class Phase { Found, Waiting, Running, Ended };

// What one step of a device (its identification, then its update) came to.
struct CDeviceStep {
  Phase phase = Phase::Found;
  bool bStarted = false; // the step began: only then has it a result of its own
  std::string strState;
  int nBlocks = 0; // acknowledged
  int nResends = 0;
  int nCode = -1;
  std::string strResult;
  std::string strNext;
  std::string strReason; // the operating system's, where the report gave one
  std::string strHeld;   // reports held while the table is drawn
  double dSeconds = 0;
};

struct CDeviceJob {
  CPortPair pair;
  bool bKorvex = false;
  int nModel = -1;     // from the identity reply, -1 before one
  std::string strSkip; // why it is not updated
  CDeviceStep step;    // under CAllRun::m_lock while the step runs
  std::thread worker;
};

// A Korvex whose update never began (the job was interrupted first) has no
// result of its own: it is neither completed nor failed.
bool NotStarted(const CDeviceJob& job) { return job.bKorvex && !job.step.bStarted; }

std::string ModelText(const CDeviceJob& job) {
  if (job.nModel < 0)
    return "-";
  char szModel[16];
  std::snprintf(szModel, sizeof szModel, "0x%02X", job.nModel);
  return szModel;
}

// s padded with spaces to nWidth.
std::string Padded(std::string s, size_t nWidth) {
  if (s.size() < nWidth)
    s.append(nWidth - s.size(), ' ');
  return s;
}

class CAllRun {
public:
  CAllRun(const CUpdateOptions& options, Clock::time_point start, CDeviceList& devices,
          CSignalWatch& signals, COutputWriter& output)
      : m_options(options), m_start(start), m_devices(devices), m_signals(signals),
        m_output(output), m_wakes(signals, output) {
    m_wakes.Add(&m_wake);
  }
  ~CAllRun() { m_wakes.Remove(&m_wake); }
  int Run();

private:
  void Out(const std::string& strText) { m_output.Write(1, strText); }
  void Err(const std::string& strText) { m_output.Write(2, strText); }
  // One JSON object of the device's, with its port and system name first.
  void JsonLine(const CDeviceJob& job, const std::string& strObject) {
    Out("{" + DeviceJsonFields(job.pair.ExactPort(), job.pair.ExactSystemName()) +
        strObject.substr(1) + "\n");
  }

  TerminalMode Mode() const;
  // Runs the step of each job of jobs, each on a thread of its own, at
  // most MAX_INSTANCES at once, and draws the table meanwhile; a signal
  // received ends them all, and those not begun are not started.
  // 128 + the signal that ended it, else -1.
  int RunSteps(const std::vector<CDeviceJob*>& jobs, bool bUpdate);
  // A device's step on its own thread, from claiming an instance number to
  // giving it back.
  void RunDevice(CDeviceJob& job, bool bUpdate);
  // The step with the instance number claimed, shown by view.
  void RunClaimed(CDeviceJob& job, bool bUpdate, CTerminalView& view);
  void EndStep(CDeviceJob& job, int nCode, const std::string& strResult);
  // Each note not said before in the job, on standard error (a wrong
  // instance lock file that every device's claim passes over).
  void SayOnce(const std::vector<std::string>& notes);
  // Makes the skip of a device its identification did not find a Korvex.
  void OnIdentified(CDeviceJob& job);

  // The list; bAsking shows it also when quiet, as the question is about it.
  void ShowFound(bool bAsking);
  bool Ask(int nKorvexes);
  void DrawLines(bool bFirst);
  std::string DeviceLine(const CDeviceJob& job, size_t nWidth) const;
  int Finish(int nStatus, const std::string& strText);
  // Ends the job before any update with the error strError (and its JSON
  // event), then the result.
  int Stop(int nStatus, const std::string& strError, const std::string& strText);
  std::string ResultJson(int nStatus, const std::string& strText) const;

  const CUpdateOptions& m_options;
  const Clock::time_point m_start;
  CDeviceList& m_devices;
  CSignalWatch& m_signals;
  COutputWriter& m_output;
  CRunWakes m_wakes;
  CEvent m_wake; // a signal, a device's step begun or ended
  std::vector<CDeviceJob> m_jobs;
  TerminalMode m_mode = TerminalMode::Plain;
  size_t m_nLinesDrawn = 0;

  // Guards the steps of the jobs while they run, and what follows.
  mutable std::mutex m_lock;
  std::condition_variable m_numberFreed; // one of ours, or the job is ending
  int m_nSignal = 0;      // the SIGINT or SIGTERM that ends the job
  std::vector<std::string> m_said; // SayOnce's
  bool m_bEvents = false; // a device's progress, not drawn yet
};

// Keeps a device's line of the table from its update's events.
class CStepWatch : public CUpdateObserver {
public:
  CStepWatch(CDeviceStep& step, std::mutex& lock, bool& bEvents)
      : m_step(step), m_lock(lock), m_bEvents(bEvents) {}
  void OnUpdateEvent(const CUpdateEvent& event) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_step.nBlocks = event.nBlocksAcknowledged;
    switch (event.kind) {
    case UpdateEventKind::Erasing:
      m_step.strState = "erasing";
      break;
    case UpdateEventKind::BlockSent:
      m_step.strState = "writing";
      m_step.nResends += event.nSend > 1;
      break;
    case UpdateEventKind::Completed:
      m_step.strState = "completed";
      break;
    case UpdateEventKind::Failed:
      m_step.strState = "failed";
      break;
    default:
      break;
    }
    m_bEvents = true;
  }

private:
  CDeviceStep& m_step;
  std::mutex& m_lock;
  bool& m_bEvents;
};

TerminalMode CAllRun::Mode() const {
  if (m_options.bJson)
    return TerminalMode::Json;
  if (m_options.bQuiet)
    return TerminalMode::Quiet;
  return DrawsInPlace(STDOUT_FILENO) ? TerminalMode::Interactive : TerminalMode::Plain;
}

void CAllRun::EndStep(CDeviceJob& job, int nCode, const std::string& strResult) {
  std::lock_guard<std::mutex> lock(m_lock);
  job.step.nCode = nCode;
  job.step.strResult = WithoutProgramName(strResult);
  job.step.phase = Phase::Ended;
}

void CAllRun::SayOnce(const std::vector<std::string>& notes) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const std::string& strNote : notes) {
    if (std::find(m_said.begin(), m_said.end(), strNote) != m_said.end())
      continue;
    m_said.push_back(strNote);
    Err("korvex-update: " + strNote + "\n");
  }
}

void CAllRun::RunDevice(CDeviceJob& job, bool bUpdate) {
  // A port given by path that is no device is said so before anything
  // opens it, as a single run says it.
  const std::string& strSystem = job.pair.ExactSystemName();
  if (!bUpdate && strSystem.find('/') != std::string::npos) {
    const std::string strProblem = PortPathProblem(strSystem);
    if (!strProblem.empty()) {
      EndStep(job, EXIT_USAGE, "--port: " + strProblem);
      m_wake.Set();
      return;
    }
  }
  // Identification shows nothing of its own but the identity (its reports
  // are the skip's reason); an update's view is the single run's, each
  // line with the device's port, its reports held while the table is
  // drawn.
  const bool bHold = !bUpdate || m_mode == TerminalMode::Interactive;
  CTerminalView view(bHold ? TerminalMode::Quiet : m_mode, m_output);
  view.ForDevice(job.pair.ExactPort(), job.pair.ExactSystemName(), bHold);
  {
    // The instance number a copy of the program would hold for the device,
    // claimed before its ports are opened and given back after they are
    // closed.
    CVantorUpdatorApp app;
    bool bClaimed = false;
    for (;;) {
      bClaimed = app.ClaimInstanceNumber();
      std::unique_lock<std::mutex> lock(m_lock);
      if (bClaimed || app.IsLockFolderUnusable() || m_nSignal)
        break;
      job.step.strState = WAITING_FOR_NUMBER;
      m_bEvents = true;
      m_numberFreed.wait_for(lock, INSTANCE_RETRY);
      if (m_nSignal)
        break;
    }
    SayOnce(app.SkippedLocks());
    if (bClaimed) {
      RunClaimed(job, bUpdate, view);
    } else if (app.IsLockFolderUnusable()) {
      const CErrorReport report(EXIT_LOCK_FOLDER, "korvex-update: " + app.RefusalText());
      view.ShowReport(report);
      if (bUpdate)
        view.ShowResult(report.Code(), report.Text(), CRunAccount(), 0);
      const std::string strHeld = view.TakeHeldReports();
      {
        std::lock_guard<std::mutex> lock(m_lock);
        job.step.bStarted = true;
        job.step.strHeld = strHeld;
      }
      EndStep(job, EXIT_LOCK_FOLDER, report.Text());
    } else {
      // Interrupted while it waited for a number: never started.
      EndStep(job, EXIT_SIGNAL_BASE + m_nSignal, NOT_STARTED);
    }
  }
  m_numberFreed.notify_all();
  m_wake.Set();
}

void CAllRun::RunClaimed(CDeviceJob& job, bool bUpdate, CTerminalView& view) {
  // No file: it only keeps the erase back once the run ends before it.
  CTrace trace;
  CStepWatch watch(job.step, m_lock, m_bEvents);
  CDeviceRun device(m_devices.Driver(), ProgramFirmware(), TimingOf(m_options), job.pair.in,
                    job.pair.out);
  device.AddObserver(&trace);
  device.AddObserver(&view);
  device.AddObserver(&watch);
  CUpdateRun run(device, view, trace, std::string(), m_wakes);
  const Clock::time_point startedAt = Clock::now();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    job.step.bStarted = true;
    job.step.strState.clear();
  }
  m_wake.Set();
  int nStatus = EXIT_COMPLETED;
  std::string strResult;
  if (!bUpdate) {
    nStatus = run.AwaitIdentity();
    if (nStatus < 0) {
      const IdentityReplyRecord reply = device.Identity();
      const uint8_t byModel = reply.abyBytes[IDENTITY_MODEL_BYTE];
      {
        std::lock_guard<std::mutex> lock(m_lock);
        job.nModel = byModel;
      }
      if (m_mode == TerminalMode::Json) {
        const std::string strIdentity = IdentityText(reply, true);
        JsonLine(job, strIdentity.substr(0, strIdentity.find('\n')));
      }
      nStatus = IsAcceptedModel(byModel) ? EXIT_COMPLETED : EXIT_ILLEGAL_DEVICE;
    }
    strResult = view.LastError();
  } else {
    nStatus = run.Update(false);
    strResult = run.Result(nStatus);
  }
  const double dSeconds = std::chrono::duration<double>(Clock::now() - startedAt).count();
  const CRunAccount account = device.Account();
  if (bUpdate)
    view.ShowResult(nStatus, strResult, account, dSeconds);
  std::string strNext = view.LastErrorDetail("next");
  std::string strReason = view.LastErrorDetail("reason");
  std::string strHeld = view.TakeHeldReports();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    CDeviceStep& step = job.step;
    step.dSeconds = dSeconds;
    step.nBlocks = account.nBlocksAcknowledged;
    step.nResends = account.nResends;
    step.strNext = std::move(strNext);
    step.strReason = std::move(strReason);
    step.strHeld = std::move(strHeld);
  }
  EndStep(job, nStatus, strResult);
}

int CAllRun::RunSteps(const std::vector<CDeviceJob*>& jobs, bool bUpdate) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (CDeviceJob* pJob : jobs)
      pJob->step.phase = Phase::Waiting;
  }
  Clock::time_point lastDrawn = Clock::now();
  bool bChanged = true; // a device started or ended, or the terminal's width
  for (;;) {
    bool bAllEnded = true;
    bool bEvents = false;
    std::vector<CDeviceJob*> starting;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (!m_nSignal && (m_nSignal = m_signals.EndingSignal()) != 0)
        m_numberFreed.notify_all(); // each running device's own run sees it too
      size_t nRunning = 0;
      for (CDeviceJob* pJob : jobs)
        nRunning += pJob->step.phase == Phase::Running;
      for (CDeviceJob* pJob : jobs) {
        CDeviceStep& step = pJob->step;
        if (step.phase == Phase::Waiting && m_nSignal) {
          // Those not begun are left as they are.
          step.phase = Phase::Ended;
          step.nCode = EXIT_SIGNAL_BASE + m_nSignal;
          step.strResult = NOT_STARTED;
          bChanged = true;
        } else if (step.phase == Phase::Waiting && nRunning < size_t(MAX_INSTANCES)) {
          step.phase = Phase::Running;
          ++nRunning;
          starting.push_back(pJob);
          bChanged = true;
        }
        bAllEnded &= step.phase == Phase::Ended;
      }
      bEvents = m_bEvents;
    }
    // Started outside the lock, which each device's thread soon takes: a
    // thread takes a while to start, and those begun go on meanwhile.
    for (CDeviceJob* pJob : starting)
      pJob->worker = std::thread([this, pJob, bUpdate] { RunDevice(*pJob, bUpdate); });
    // A redraw is as many lines as devices: the progress of many devices
    // redraws at most every period, a device's start and end at once.
    if ((bChanged || bEvents) && m_mode == TerminalMode::Interactive && m_nLinesDrawn > 0 &&
        (bChanged || Clock::now() - lastDrawn >= std::chrono::milliseconds(WATCH_PERIOD_MS))) {
      DrawLines(false);
      lastDrawn = Clock::now();
      std::lock_guard<std::mutex> lock(m_lock);
      m_bEvents = false;
    }
    bChanged = false;
    if (bAllEnded)
      break;
    m_wake.Wait(WATCH_PERIOD_MS);
    if (m_signals.TakeResized())
      bChanged = true;
  }
  for (CDeviceJob* pJob : jobs)
    if (pJob->worker.joinable())
      pJob->worker.join();
  return m_nSignal ? EXIT_SIGNAL_BASE + m_nSignal : -1;
}

void CAllRun::OnIdentified(CDeviceJob& job) {
  const CDeviceStep& step = job.step;
  job.bKorvex = step.nCode == EXIT_COMPLETED;
  if (job.bKorvex)
    return;
  if (step.nCode == EXIT_ILLEGAL_DEVICE && job.nModel >= 0)
    job.strSkip = "not a Korvex: model code " + ModelText(job);
  else if (step.nCode == EXIT_TIMEOUT)
    job.strSkip = "no answer to the identity request within " + Seconds(m_options.nTimeLimitMs);
  else if (m_nSignal || step.nCode > EXIT_SIGNAL_BASE)
    job.strSkip = "not identified: interrupted";
  else
    job.strSkip = step.strResult + (step.strReason.empty() ? "" : " (" + step.strReason + ")");
}

std::string CAllRun::DeviceLine(const CDeviceJob& job, size_t nWidth) const {
  const CDeviceStep& step = job.step;
  std::string strState = step.strState;
  if (step.phase == Phase::Waiting && strState.empty())
    strState = WAITING_FOR_NUMBER;
  else if (step.phase == Phase::Running && strState.empty())
    strState = "identifying";
  else if (step.phase == Phase::Ended)
    strState = step.nCode == EXIT_COMPLETED
                   ? "completed"
                   : "exit " + std::to_string(step.nCode) + ": " + step.strResult +
                         (step.strNext.empty() ||
                                  step.strResult.find(step.strNext) != std::string::npos
                              ? ""
                              : "; " + step.strNext);
  const std::string strTail = "  blocks " + std::to_string(step.nBlocks) + " of " +
                              std::to_string(BLOCK_COUNT) + "  resends " +
                              std::to_string(step.nResends) + "  " + strState;
  // The port gives way first, keeping its end (where ports differ).
  std::string strPort = job.pair.Port();
  const size_t nPortRoom = nWidth > strTail.size() + 8 ? nWidth - strTail.size() : 8;
  if (strPort.size() > nPortRoom)
    strPort = "..." + strPort.substr(strPort.size() - (nPortRoom - 3));
  std::string strLine = strPort + strTail;
  if (strLine.size() > nWidth)
    strLine.resize(nWidth);
  return strLine;
}

void CAllRun::DrawLines(bool bFirst) {
  // The last column stays free: writing into it wraps some terminals.
  const int nColumns = TerminalWidth(STDOUT_FILENO);
  const size_t nWidth = size_t(std::max((nColumns > 0 ? nColumns : 80) - 1, 1));
  std::string strDrawing;
  if (!bFirst && m_nLinesDrawn > 0)
    strDrawing = "\033[" + std::to_string(m_nLinesDrawn) + "A";
  m_nLinesDrawn = 0;
  std::lock_guard<std::mutex> lock(m_lock);
  for (const CDeviceJob& job : m_jobs) {
    if (!job.bKorvex)
      continue;
    strDrawing += "\r\033[K" + DeviceLine(job, nWidth) + "\n";
    ++m_nLinesDrawn;
  }
  Out(strDrawing);
}

void CAllRun::ShowFound(bool bAsking) {
  const bool bInterrupted = m_nSignal != 0;
  if (m_mode == TerminalMode::Json) {
    for (const CDeviceJob& job : m_jobs)
      JsonLine(job, "{\"event\":\"found\",\"model\":" +
                        (job.nModel < 0 ? std::string("null") : std::to_string(job.nModel)) +
                        ",\"action\":\"" +
                        (NotStarted(job) && bInterrupted
                             ? "not-started\",\"reason\":" + JsonString(NOT_STARTED)
                         : job.bKorvex ? "update\""
                                       : "skip\",\"reason\":" + JsonString(job.strSkip)) +
                        "}");
    return;
  }
  if ((m_mode == TerminalMode::Quiet && !bAsking) || m_jobs.empty())
    return;
  size_t nPort = 4, nSystem = 11;
  for (const CDeviceJob& job : m_jobs) {
    nPort = std::max(nPort, job.pair.Port().size());
    nSystem = std::max(nSystem, job.pair.SystemName().size());
  }
  std::string strList = "Found " + std::to_string(m_jobs.size()) + " device" +
                        (m_jobs.size() == 1 ? "" : "s") + ":\n  " + Padded("PORT", nPort) + "  " +
                        Padded("SYSTEM NAME", nSystem) + "  MODEL  WHAT WILL HAPPEN\n";
  for (const CDeviceJob& job : m_jobs)
    strList += "  " + Padded(job.pair.Port(), nPort) + "  " +
               Padded(job.pair.SystemName(), nSystem) + "  " + Padded(ModelText(job), 5) + "  " +
               (NotStarted(job) && bInterrupted ? NOT_STARTED
                : job.bKorvex                  ? "update"
                                               : "skip: " + job.strSkip) +
               "\n";
  Out(strList);
}

bool CAllRun::Ask(int nKorvexes) {
  const std::string strDevices =
      std::to_string(nKorvexes) + " Korvex device" + (nKorvexes == 1 ? "" : "s");
  // A file given is shown whole, as a single run shows it, so that the owner
  // can compare its SHA-256 with the one its maker publishes.
  if (ProgramFirmware()->IsFile())
    Out("Firmware file: " + ProgramFirmware()->Summary() + "\nUpdate " + strDevices +
        " with this file? [y/N] ");
  else
    Out("Update " + strDevices + "? [y/N] ");
  m_output.Flush(FLUSH_STALL_MS);
  char szAnswer[64];
  const bool bRead = m_signals.ReadAnswer(szAnswer, sizeof szAnswer);
  // End of input and an interruption end the prompt's line too.
  if (!bRead || szAnswer[std::strlen(szAnswer) - 1] != '\n')
    Out("\n");
  return bRead && (std::strcmp(szAnswer, "y\n") == 0 || std::strcmp(szAnswer, "Y\n") == 0 ||
                   std::strcmp(szAnswer, "yes\n") == 0);
}

std::string CAllRun::ResultJson(int nStatus, const std::string& strText) const {
  std::string strDevices;
  int anCount[4] = {}; // completed, failed, skipped, not started
  for (const CDeviceJob& job : m_jobs) {
    const CDeviceStep& step = job.step;
    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%.3f", step.dSeconds);
    std::string strDevice =
        "{" + DeviceJsonFields(job.pair.ExactPort(), job.pair.ExactSystemName()) + "\"model\":" +
        (job.nModel < 0 ? std::string("null") : std::to_string(job.nModel));
    if (!job.bKorvex) {
      ++anCount[2];
      strDevice += ",\"action\":\"skip\",\"reason\":" + JsonString(job.strSkip) + "}";
    } else if (NotStarted(job)) {
      ++anCount[3];
      strDevice += ",\"action\":\"not-started\",\"reason\":" + JsonString(NOT_STARTED) + "}";
    } else {
      ++anCount[step.nCode == EXIT_COMPLETED ? 0 : 1];
      strDevice += ",\"action\":\"update\",\"code\":" + std::to_string(step.nCode) +
                   ",\"text\":" + JsonString(step.strResult) +
                   ",\"blocks\":" + std::to_string(step.nBlocks) +
                   ",\"resends\":" + std::to_string(step.nResends) + ",\"seconds\":" + szSeconds +
                   "}";
    }
    strDevices += (strDevices.empty() ? "" : ",") + strDevice;
  }
  char szSeconds[32];
  std::snprintf(szSeconds, sizeof szSeconds, "%.3f",
                std::chrono::duration<double>(Clock::now() - m_start).count());
  return "{\"event\":\"result\",\"code\":" + std::to_string(nStatus) +
         ",\"text\":" + JsonString(strText) + ",\"completed\":" + std::to_string(anCount[0]) +
         ",\"failed\":" + std::to_string(anCount[1]) +
         ",\"skipped\":" + std::to_string(anCount[2]) +
         ",\"not_started\":" + std::to_string(anCount[3]) + ",\"seconds\":" + szSeconds +
         ",\"devices\":[" + strDevices + "]}";
}

int CAllRun::Finish(int nStatus, const std::string& strText) {
  if (m_mode == TerminalMode::Json) {
    Out(ResultJson(nStatus, strText) + "\n");
    return nStatus;
  }
  // What the table held back, now that it is drawn for the last time.
  for (CDeviceJob& job : m_jobs)
    Err(job.step.strHeld);
  if (m_mode == TerminalMode::Quiet)
    return nStatus;
  int nUpdated = 0;
  for (const CDeviceJob& job : m_jobs)
    nUpdated += job.bKorvex && job.step.phase == Phase::Ended;
  if (nUpdated > 0) {
    size_t nPort = 4, nResult = 6;
    for (const CDeviceJob& job : m_jobs) {
      nPort = std::max(nPort, job.pair.Port().size());
      nResult =
          std::max(nResult, job.bKorvex ? job.step.strResult.size() : job.strSkip.size() + 9);
    }
    std::string strTable =
        "\n" + Padded("PORT", nPort) + "  " + Padded("RESULT", nResult) + "  EXIT  TIME\n";
    for (const CDeviceJob& job : m_jobs) {
      const CDeviceStep& step = job.step;
      if (!job.bKorvex || NotStarted(job)) {
        strTable += Padded(job.pair.Port(), nPort) + "  " +
                    (job.bKorvex ? std::string(NOT_STARTED) : "skipped: " + job.strSkip) + "\n";
        continue;
      }
      char szTail[64];
      std::snprintf(szTail, sizeof szTail, "  %4d  %.1f s\n", step.nCode, step.dSeconds);
      strTable += Padded(job.pair.Port(), nPort) + "  " + Padded(step.strResult, nResult) + szTail;
      if (!step.strNext.empty() && step.strResult.find(step.strNext) == std::string::npos)
        strTable += Padded("", nPort) + "  next: " + step.strNext + "\n";
    }
    Out(strTable);
  }
  Out(strText + "\n");
  return nStatus;
}

int CAllRun::Stop(int nStatus, const std::string& strError, const std::string& strText) {
  const CErrorReport report(nStatus, strError);
  if (m_mode == TerminalMode::Json)
    Out(report.Json() + "\n");
  Err(report.Lines());
  return Finish(nStatus, strText);
}

int CAllRun::Run() {
  m_mode = Mode();
  for (const std::string& strPort : m_options.portPaths)
    if (strPort.find('/') == std::string::npos)
      return UsageError("--port with --all takes a path, not " + strPort);
  // A device given twice, or by two spellings, is one device.
  for (const std::string& strPath : PortPaths(m_options)) {
    int nIn = -1, nOut = -1;
    m_devices.AddPortPath(strPath, &nIn, &nOut);
    if (nIn < 0 && nOut < 0)
      return UsageError("--port " + strPath + ": this system has no ports by path");
  }
  for (CPortPair& pair : PairPorts(m_devices.Driver())) {
    CDeviceJob& job = m_jobs.emplace_back();
    job.pair = std::move(pair);
    if (!job.pair.IsWhole())
      job.strSkip = job.pair.in.nId < 0 ? "no MIDI IN port on this device"
                                        : "no MIDI OUT port on this device";
  }

  std::vector<CDeviceJob*> whole;
  for (CDeviceJob& job : m_jobs)
    if (job.pair.IsWhole())
      whole.push_back(&job);
  if (!whole.empty() && (m_mode == TerminalMode::Interactive || m_mode == TerminalMode::Plain))
    Out("Asking " + std::to_string(whole.size()) + " device" + (whole.size() == 1 ? "" : "s") +
        " who " + (whole.size() == 1 ? "it is" : "they are") + "...\n");
  const int nStatus = RunSteps(whole, false);
  std::vector<CDeviceJob*> korvexes;
  int nIdentifyEndedBy = 0; // a hang-up, or output that failed, ended an identification
  for (CDeviceJob* pJob : whole) {
    OnIdentified(*pJob);
    if (pJob->step.bStarted && pJob->step.nCode > EXIT_SIGNAL_BASE)
      nIdentifyEndedBy = pJob->step.nCode - EXIT_SIGNAL_BASE;
  }
  for (CDeviceJob& job : m_jobs) {
    // What identification left is no part of the update's result.
    job.step = CDeviceStep();
    if (job.bKorvex)
      korvexes.push_back(&job);
  }
  const bool bAsk = !m_options.bYes && IsTerminal(STDIN_FILENO) && IsTerminal(STDOUT_FILENO);
  ShowFound(bAsk && nStatus < 0 && !korvexes.empty());
  if (nStatus >= 0) {
    return Stop(nStatus,
                "korvex-update: interrupted while looking for devices: nothing on any device was "
                "changed",
                "interrupted before anything was erased");
  }
  // A terminal hung up or output that fails before any erase ends the job
  // as a single run ends; once the updates run, only the owner stops them.
  const auto HangUp = [&](int nHangUp) {
    std::string strWhat = "the output could not be written";
#if defined(SIGHUP)
    if (nHangUp == SIGHUP)
      strWhat = "the terminal hung up";
#endif
    return Stop(EXIT_SIGNAL_BASE + nHangUp,
                "korvex-update: " + strWhat +
                    " before anything was erased: nothing on any Korvex was changed",
                "ended before anything was erased");
  };
  if (nIdentifyEndedBy != 0)
    return HangUp(nIdentifyEndedBy);
  if (korvexes.empty()) {
    const std::string strText = m_jobs.empty() ? "korvex-update: no Korvex found: no MIDI device "
                                                 "to look at (connect it, or give --port PATH)"
                                               : "korvex-update: no Korvex found";
    return Stop(EXIT_NO_KORVEX, strText, WithoutProgramName(strText));
  }
  const bool bYes = !bAsk || Ask(int(korvexes.size()));
  // A signal ends the question's read: it is no answer.
  if ((m_nSignal = m_signals.EndingSignal()) != 0) {
    return Stop(EXIT_SIGNAL_BASE + m_nSignal,
                "korvex-update: interrupted at the question: nothing on any Korvex was changed",
                "interrupted before anything was erased");
  }
  // What was written so far has been taken, or its failure is known.
  m_output.Flush(FLUSH_STALL_MS);
  int nHangUp = m_signals.HangUpSignal();
#if defined(SIGPIPE)
  if (nHangUp == 0 && (m_output.State(1).nError != 0 || m_output.State(2).nError != 0))
    nHangUp = SIGPIPE;
#endif
  if (nHangUp != 0)
    return HangUp(nHangUp);
  if (!bYes) {
    return Stop(EXIT_DECLINED,
                "korvex-update: the erase was not confirmed: nothing on any Korvex was changed",
                "not confirmed: nothing was changed");
  }

  if (m_mode == TerminalMode::Interactive)
    DrawLines(true);
  RunSteps(korvexes, true);
  if (m_mode == TerminalMode::Interactive)
    DrawLines(false);

  int nCompleted = 0, nNotStarted = 0;
  int nResult = EXIT_COMPLETED;
  for (const CDeviceJob* pJob : korvexes) {
    nCompleted += pJob->step.nCode == EXIT_COMPLETED;
    nNotStarted += NotStarted(*pJob);
    if (nResult == EXIT_COMPLETED)
      nResult = pJob->step.nCode;
  }
  const int nSkipped = int(m_jobs.size() - korvexes.size());
  const size_t nFailed = korvexes.size() - size_t(nCompleted + nNotStarted);
  char szSeconds[32];
  std::snprintf(szSeconds, sizeof szSeconds, "%.1f s",
                std::chrono::duration<double>(Clock::now() - m_start).count());
  return Finish(nResult, std::to_string(nCompleted) + " of " + std::to_string(korvexes.size()) +
                             " Korvex device" + (korvexes.size() == 1 ? "" : "s") +
                             " completed, " + std::to_string(nFailed) + " failed" +
                             (nNotStarted > 0 ? ", " + std::to_string(nNotStarted) + " not started"
                                              : std::string()) +
                             "; " + std::to_string(nSkipped) + " " +
                             (nSkipped == 1 ? "device" : "devices") + " skipped; " + szSeconds);
}

} // namespace

int RunAll(const CUpdateOptions& options, Clock::time_point start, CDeviceList& devices,
           CSignalWatch& signals, COutputWriter& output) {
  const int nStatus = CAllRun(options, start, devices, signals, output).Run();
  // As a single run: a job whose report did not all reach its reader says so.
  const bool bWhole = output.Flush(FLUSH_STALL_MS) && OutputWhole(output);
  return nStatus == EXIT_COMPLETED && !bWhole ? EXIT_OUTPUT_LOST : nStatus;
}
