#include "tools/korvex-update/all_run.h"

#include "app/firmware_choice.h"
#include "app/updater_session.h"
#include "platform/posix/system.h"
#include "protocol/firmware_image.h"
#include "protocol/update_sequence.h"
#include "res/texts.h"
#include "tools/korvex-update/all_ports.h"
#include "tools/korvex-update/child_update.h"
#include "tools/korvex-update/error_report.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/port_choice.h"
#include "tools/korvex-update/terminal_view.h"
#include "tools/korvex-update/update_run.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long the job waits at most between two looks at its children, a
// signal and the terminal's width.
constexpr int WATCH_PERIOD_MS = 100;
// A child refused for want of an instance number is started again when one
// of ours ends, or after this long (another program may free one).
constexpr auto INSTANCE_RETRY = std::chrono::seconds(1);
// How long the output may take no byte before what is left of it is given
// up, at the question and at the end.
constexpr uint32_t FLUSH_STALL_MS = 2000;

// A field of one of our own JSON lines: its value's text as it stands
// (a number, true, a string with its quotes); empty when it is not there.
// Our lines' keys are never the end of a string: a string's closing quote
// is followed by ',' or '}', a key's by ':'.
std::string JsonRaw(const std::string& strLine, const std::string& strKey) {
  const std::string strPattern = "\"" + strKey + "\":";
  const size_t nAt = strLine.find(strPattern);
  if (nAt == std::string::npos)
    return {};
  const size_t nStart = nAt + strPattern.size();
  size_t nEnd = nStart;
  if (nEnd < strLine.size() && strLine[nEnd] == '"') {
    for (++nEnd; nEnd < strLine.size() && strLine[nEnd] != '"'; ++nEnd)
      if (strLine[nEnd] == '\\')
        ++nEnd;
    return strLine.substr(nStart, nEnd + 1 - nStart);
  }
  while (nEnd < strLine.size() && strLine[nEnd] != ',' && strLine[nEnd] != '}')
    ++nEnd;
  return strLine.substr(nStart, nEnd - nStart);
}

std::string JsonText(const std::string& strLine, const std::string& strKey) {
  const std::string strRaw = JsonRaw(strLine, strKey);
  if (strRaw.size() < 2 || strRaw[0] != '"')
    return {};
  std::string strText;
  for (size_t i = 1; i + 1 < strRaw.size(); ++i) {
    if (strRaw[i] != '\\' || i + 2 >= strRaw.size()) {
      strText += strRaw[i];
    } else if (strRaw[++i] == 'u' && i + 4 < strRaw.size()) {
      // JsonString escapes only control characters this way.
      strText += char(std::strtol(strRaw.substr(i + 1, 4).c_str(), nullptr, 16));
      i += 4;
    } else {
      strText += strRaw[i];
    }
  }
  return strText;
}

int JsonInt(const std::string& strLine, const std::string& strKey, int nDefault) {
  const std::string strRaw = JsonRaw(strLine, strKey);
  if (strRaw.empty() || strRaw.find_first_not_of("-0123456789") != std::string::npos)
    return nDefault;
  return std::atoi(strRaw.c_str());
}

// A child's text without the program's name before it.
std::string Unprefixed(const std::string& strText) {
  constexpr const char PREFIX[] = "korvex-update: ";
  return strText.rfind(PREFIX, 0) == 0 ? strText.substr(sizeof PREFIX - 1) : strText;
}

enum class Phase { Found, Waiting, Running, Ended };

struct CDeviceJob {
  CPortPair pair;
  bool bKorvex = false;
  int nModel = -1;     // from the identity reply, -1 before one
  std::string strSkip; // why it is not updated
  Phase phase = Phase::Found;
  bool bUpdateStarted = false; // its update began: only then has it a result
  std::unique_ptr<CChildUpdate> pChild;
  bool bEraseSent = false;
  int nBlocks = 0; // acknowledged
  int nResends = 0;
  std::string strState;
  std::string strLastStatus;
  int nCode = -1;
  std::string strResult;
  std::string strNext;
  std::string strReason;   // the operating system's, when the child gave one
  std::string strErrLines; // what the child wrote on standard error
  Clock::time_point startedAt;
  double dSeconds = 0;
};

constexpr const char NOT_STARTED[] = "not started: nothing on the Korvex was changed";

// A Korvex whose update never began (the job was interrupted first) has no
// result of its own: it is neither completed nor failed.
bool NotStarted(const CDeviceJob& job) { return job.bKorvex && !job.bUpdateStarted; }

// Keeps what is known of the device and forgets a child's run.
void Restart(CDeviceJob& job) {
  CDeviceJob fresh;
  fresh.pair = std::move(job.pair);
  fresh.bKorvex = job.bKorvex;
  fresh.nModel = job.nModel;
  fresh.strSkip = std::move(job.strSkip);
  job = std::move(fresh);
}

class CAllRun {
public:
  CAllRun(const CUpdateOptions& options, Clock::time_point start, COutputWriter& output)
      : m_options(options), m_start(start), m_output(output) {}
  int Run();

private:
  // Standard output and error go through the writer's thread: a reader who
  // stops reading does not hold up the reading of the children's output.
  void Out(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void Err(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void Write(int nStream, const char* pszFormat, va_list args);

  TerminalMode Mode() const;
  std::vector<std::string> PortArgs(const CDeviceJob& job) const;
  // What each child is given of this copy's options.
  std::vector<std::string> PassedArgs() const;
  // Runs a child for each job of jobs with the arguments, at most
  // MAX_INSTANCES at once, handing each line of its output to fnLine; the
  // children end with a signal received, which is then the result.
  int RunChildren(const std::vector<CDeviceJob*>& jobs, const std::vector<std::string>& args,
                  void (CAllRun::*pfnLine)(CDeviceJob&, const std::string&),
                  void (CAllRun::*pfnEnded)(CDeviceJob&));
  bool StartChild(CDeviceJob& job, const std::vector<std::string>& args);

  void OnIdentityLine(CDeviceJob& job, const std::string& strLine);
  void OnIdentified(CDeviceJob& job);
  void OnUpdateLine(CDeviceJob& job, const std::string& strLine);
  void OnUpdated(CDeviceJob& job);

  // The list; bAsking shows it also when quiet, as the question is about it.
  void ShowFound(bool bAsking);
  bool Ask(int nKorvexes);
  void DrawLines(bool bFirst);
  std::string DeviceLine(const CDeviceJob& job, size_t nWidth) const;
  void Emit(const CDeviceJob& job, const std::string& strLine);
  void PrintErrLines(CDeviceJob& job);
  int Finish(int nStatus, const std::string& strText);
  // Ends the job before any update with the error strError (and its JSON
  // event), then the result.
  int Stop(int nStatus, const std::string& strError, const std::string& strText);
  std::string ResultJson(int nStatus, const std::string& strText) const;

  const CUpdateOptions& m_options;
  const Clock::time_point m_start;
  COutputWriter& m_output;
  std::string m_strProgram;
  std::vector<CDeviceJob> m_jobs;
  TerminalMode m_mode = TerminalMode::Plain;
  int m_nSignal = 0;
  size_t m_nLinesDrawn = 0;
  bool m_bUpdating = false; // the updates' children are started, not the identities'

};

void CAllRun::Write(int nStream, const char* pszFormat, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int nLength = std::vsnprintf(nullptr, 0, pszFormat, copy);
  va_end(copy);
  if (nLength <= 0)
    return;
  std::string strText(size_t(nLength) + 1, '\0');
  std::vsnprintf(strText.data(), strText.size(), pszFormat, args);
  strText.resize(size_t(nLength));
  m_output.Write(nStream, strText);
}

void CAllRun::Out(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  Write(STDOUT_FILENO, pszFormat, args);
  va_end(args);
}

void CAllRun::Err(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  Write(STDERR_FILENO, pszFormat, args);
  va_end(args);
}

TerminalMode CAllRun::Mode() const {
  if (m_options.bJson)
    return TerminalMode::Json;
  if (m_options.bQuiet)
    return TerminalMode::Quiet;
  return isatty(STDOUT_FILENO) ? TerminalMode::Interactive : TerminalMode::Plain;
}

std::vector<std::string> CAllRun::PortArgs(const CDeviceJob& job) const {
  const std::string& strSystem = job.pair.ExactSystemName();
  if (strSystem.find('/') != std::string::npos)
    return {"--port", strSystem};
  return {"--in", job.pair.in.strSystemName, "--out", job.pair.out.strSystemName};
}

std::vector<std::string> CAllRun::PassedArgs() const {
  std::vector<std::string> args = {"--time-limit", std::to_string(m_options.nTimeLimitMs)};
  if (m_options.nEraseTimeLimitMs != UpdateTiming().nEraseTimeoutMs)
    args.insert(args.end(), {"--erase-time-limit", std::to_string(m_options.nEraseTimeLimitMs)});
  if (m_options.bPaced)
    args.push_back("--paced");
  // Checked already by this copy; each child reads it for itself.
  if (!m_options.strFirmware.empty())
    args.insert(args.end(), {"--firmware", m_options.strFirmware});
  return args;
}

bool CAllRun::StartChild(CDeviceJob& job, const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  const std::vector<std::string> ports = PortArgs(job);
  all.insert(all.end(), ports.begin(), ports.end());
  job.pChild = std::make_unique<CChildUpdate>();
  job.startedAt = Clock::now();
  job.bUpdateStarted = m_bUpdating;
  std::string strError;
  if (!job.pChild->Start(m_strProgram, all, strError)) {
    job.nCode = EXIT_FAILED;
    job.strResult = strError;
    job.phase = Phase::Ended;
    return false;
  }
  job.phase = Phase::Running;
  return true;
}

int CAllRun::RunChildren(const std::vector<CDeviceJob*>& jobs, const std::vector<std::string>& args,
                         void (CAllRun::*pfnLine)(CDeviceJob&, const std::string&),
                         void (CAllRun::*pfnEnded)(CDeviceJob&)) {
  for (CDeviceJob* pJob : jobs)
    pJob->phase = Phase::Waiting;
  Clock::time_point retryAt = Clock::now();
  Clock::time_point lastDrawn = Clock::now();
  bool bChanged = true; // a device started, ended or the terminal's width
  bool bEvents = false; // a device's progress, not drawn yet
  for (;;) {
    if (!m_nSignal && (m_nSignal = EndingSignal()) != 0) {
      for (CDeviceJob* pJob : jobs)
        if (pJob->phase == Phase::Running)
          pJob->pChild->Signal(m_nSignal);
    }
    std::vector<CChildUpdate*> running;
    int nWaiting = 0;
    for (CDeviceJob* pJob : jobs) {
      if (pJob->phase == Phase::Running)
        running.push_back(pJob->pChild.get());
      nWaiting += pJob->phase == Phase::Waiting;
    }
    if (m_nSignal) {
      // Those not started are left as they are.
      for (CDeviceJob* pJob : jobs) {
        if (pJob->phase == Phase::Waiting) {
          pJob->phase = Phase::Ended;
          pJob->nCode = EXIT_SIGNAL_BASE + m_nSignal;
          pJob->strResult = NOT_STARTED;
          (this->*pfnEnded)(*pJob);
          bChanged = true;
        }
      }
    } else if (nWaiting > 0 && running.size() < size_t(MAX_INSTANCES) && Clock::now() >= retryAt) {
      for (CDeviceJob* pJob : jobs) {
        if (pJob->phase != Phase::Waiting || running.size() >= size_t(MAX_INSTANCES))
          continue;
        if (StartChild(*pJob, args))
          running.push_back(pJob->pChild.get());
        else
          (this->*pfnEnded)(*pJob);
        bChanged = true;
      }
    }
    // A redraw is as many lines as devices: events of many devices redraw
    // at most every period, a device's start and end at once.
    if ((bChanged || bEvents) && m_mode == TerminalMode::Interactive && m_nLinesDrawn > 0 &&
        (bChanged || Clock::now() - lastDrawn >= std::chrono::milliseconds(WATCH_PERIOD_MS))) {
      DrawLines(false);
      lastDrawn = Clock::now();
      bEvents = false;
    }
    bChanged = false;
    if (running.empty()) {
      bool bAllEnded = true;
      for (CDeviceJob* pJob : jobs)
        bAllEnded &= pJob->phase == Phase::Ended;
      if (bAllEnded)
        break;
    }
    CChildUpdate::Pump(running, WATCH_PERIOD_MS);
    if (TakeResized())
      bChanged = true;
    for (CDeviceJob* pJob : jobs) {
      if (pJob->phase != Phase::Running)
        continue;
      for (std::string strLine; pJob->pChild->TakeLine(strLine);) {
        (this->*pfnLine)(*pJob, strLine);
        bEvents = true;
      }
      if (pJob->pChild->IsRunning())
        continue;
      pJob->dSeconds = std::chrono::duration<double>(Clock::now() - pJob->startedAt).count();
      pJob->strErrLines = pJob->pChild->ErrText();
      if (pJob->nCode < 0)
        pJob->nCode = pJob->pChild->Status();
      if (pJob->nCode == EXIT_INSTANCES && !m_nSignal) {
        // Refused at its start, before any message: it waits for a free
        // number.
        Restart(*pJob);
        pJob->phase = Phase::Waiting;
        pJob->strState = "waiting for a free instance number";
        retryAt = Clock::now() + INSTANCE_RETRY;
      } else {
        if (pJob->strResult.empty()) {
          // Its first line on standard error says why, when it said anything.
          const std::string& strErr = pJob->strErrLines;
          pJob->strResult =
              "ended without a result (exit status " + std::to_string(pJob->pChild->Status()) + ")";
          if (!strErr.empty())
            pJob->strResult += ": " + Unprefixed(strErr.substr(0, strErr.find('\n')));
        }
        pJob->phase = Phase::Ended;
        (this->*pfnEnded)(*pJob);
        retryAt = Clock::now();
      }
      bChanged = true;
    }
  }
  return m_nSignal ? EXIT_SIGNAL_BASE + m_nSignal : -1;
}

// The child's own result line; every job's output ends with one.
bool TakeResult(CDeviceJob& job, const std::string& strLine, const std::string& strEvent) {
  if (strEvent == "result") {
    job.nCode = JsonInt(strLine, "code", -1);
    job.strResult = Unprefixed(JsonText(strLine, "text"));
    return true;
  }
  if (strEvent == "error") {
    const std::string strReason = JsonText(strLine, "reason");
    if (!strReason.empty())
      job.strReason = strReason;
    const std::string strNext = JsonText(strLine, "next");
    if (!strNext.empty())
      job.strNext = strNext;
    const int nBlocks = JsonInt(strLine, "blocks", -1);
    if (nBlocks >= 0)
      job.nBlocks = nBlocks;
  }
  return false;
}

void CAllRun::OnIdentityLine(CDeviceJob& job, const std::string& strLine) {
  const std::string strEvent = JsonText(strLine, "event");
  if (strEvent == "identity") {
    job.nModel = JsonInt(strLine, "model", -1);
    Emit(job, strLine);
  }
  TakeResult(job, strLine, strEvent);
}

void CAllRun::OnIdentified(CDeviceJob& job) {
  job.bKorvex = job.nCode == EXIT_COMPLETED;
  if (job.bKorvex)
    return;
  char szModel[64];
  std::snprintf(szModel, sizeof szModel, "not a Korvex: model code 0x%02X", job.nModel);
  if (job.nCode == EXIT_ILLEGAL_DEVICE && job.nModel >= 0)
    job.strSkip = szModel;
  else if (job.nCode == EXIT_TIMEOUT)
    job.strSkip = "no answer to the identity request within " + Seconds(m_options.nTimeLimitMs);
  else if (m_nSignal)
    job.strSkip = "not identified: interrupted";
  else
    job.strSkip = job.strResult + (job.strReason.empty() ? "" : " (" + job.strReason + ")");
}

void CAllRun::OnUpdateLine(CDeviceJob& job, const std::string& strLine) {
  const std::string strEvent = JsonText(strLine, "event");
  if (TakeResult(job, strLine, strEvent)) {
    // Ours is the one result line; the device's goes out as its own event.
    std::string strRenamed = strLine;
    strRenamed.replace(strRenamed.find("\"result\""), 8, "\"device-result\"");
    Emit(job, strRenamed);
    return;
  }
  if (strEvent == "status") {
    const std::string strText = JsonText(strLine, "text");
    if (strText == TEXT_ERASING) {
      job.bEraseSent = true;
      job.strState = "erasing";
    } else if (strText.rfind("Data transmit", 0) == 0) {
      job.strState = "writing";
    } else if (strText == TEXT_UPDATE_COMPLETED) {
      job.strState = "completed";
    }
    if (m_mode == TerminalMode::Plain && !strText.empty() && strText != job.strLastStatus)
      Out("%s: %s\n", job.pair.Port().c_str(), strText.c_str());
    job.strLastStatus = strText;
  } else if (strEvent == "progress") {
    const int nPosition = JsonInt(strLine, "position", 0);
    job.nBlocks = (nPosition + BLOCK_LENGTH - 1) / BLOCK_LENGTH;
  } else if (strEvent == "resend") {
    ++job.nResends;
    const CResend resend{uint32_t(JsonInt(strLine, "address", 0)), JsonInt(strLine, "status", 0),
                         JsonInt(strLine, "send", 0)};
    if (m_mode == TerminalMode::Plain)
      Out("%s: %s\n", job.pair.Port().c_str(), ResendText(resend).c_str());
  } else if (strEvent == "error") {
    job.strState = "failed";
  }
  Emit(job, strLine);
}

void CAllRun::OnUpdated(CDeviceJob& job) {
  if (m_mode == TerminalMode::Plain && job.nCode != EXIT_COMPLETED && job.strErrLines.empty())
    Out("%s: %s\n", job.pair.Port().c_str(), job.strResult.c_str());
  if (m_mode != TerminalMode::Interactive)
    PrintErrLines(job);
}

// Each of a child's lines after its port, which says whose it is, in place
// of the program's name.
void CAllRun::PrintErrLines(CDeviceJob& job) {
  size_t nStart = 0;
  for (size_t nEnd; (nEnd = job.strErrLines.find('\n', nStart)) != std::string::npos;
       nStart = nEnd + 1)
    Err("%s: %s\n", job.pair.Port().c_str(),
        Unprefixed(job.strErrLines.substr(nStart, nEnd - nStart)).c_str());
  job.strErrLines.clear();
}

// One of a child's JSON lines, with the device's port and system name.
void CAllRun::Emit(const CDeviceJob& job, const std::string& strLine) {
  if (m_mode != TerminalMode::Json || strLine.empty() || strLine[0] != '{')
    return;
  Out("{%s,%s,%s\n", JsonName("port", job.pair.ExactPort()).c_str(),
      JsonName("system", job.pair.ExactSystemName()).c_str(), strLine.c_str() + 1);
}

std::string CAllRun::DeviceLine(const CDeviceJob& job, size_t nWidth) const {
  std::string strState = job.strState;
  if (job.phase == Phase::Waiting && strState.empty())
    strState = "waiting for a free instance number";
  else if (job.phase == Phase::Running && strState.empty())
    strState = "identifying";
  else if (job.phase == Phase::Ended)
    strState =
        job.nCode == EXIT_COMPLETED
            ? "completed"
            : "exit " + std::to_string(job.nCode) + ": " + job.strResult +
                  (job.strNext.empty() || job.strResult.find(job.strNext) != std::string::npos
                       ? ""
                       : "; " + job.strNext);
  const std::string strTail = "  blocks " + std::to_string(job.nBlocks) + " of " +
                              std::to_string(BLOCK_COUNT) + "  resends " +
                              std::to_string(job.nResends) + "  " + strState;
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
  const int nColumns = TerminalWidth(fileno(stdout));
  const size_t nWidth = size_t(std::max((nColumns > 0 ? nColumns : 80) - 1, 1));
  if (!bFirst && m_nLinesDrawn > 0)
    Out("\033[%zuA", m_nLinesDrawn);
  m_nLinesDrawn = 0;
  for (const CDeviceJob& job : m_jobs) {
    if (!job.bKorvex)
      continue;
    Out("\r\033[K%s\n", DeviceLine(job, nWidth).c_str());
    ++m_nLinesDrawn;
  }
}

std::string ModelText(const CDeviceJob& job) {
  if (job.nModel < 0)
    return "-";
  char szModel[16];
  std::snprintf(szModel, sizeof szModel, "0x%02X", job.nModel);
  return szModel;
}

void CAllRun::ShowFound(bool bAsking) {
  if (m_mode == TerminalMode::Json) {
    for (const CDeviceJob& job : m_jobs)
      Emit(job, "{\"event\":\"found\",\"model\":" +
                    (job.nModel < 0 ? std::string("null") : std::to_string(job.nModel)) +
                    ",\"action\":\"" +
                    (NotStarted(job) && m_nSignal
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
  Out("Found %zu device%s:\n  %-*s  %-*s  %-5s  %s\n", m_jobs.size(), m_jobs.size() == 1 ? "" : "s",
      int(nPort), "PORT", int(nSystem), "SYSTEM NAME", "MODEL", "WHAT WILL HAPPEN");
  for (const CDeviceJob& job : m_jobs)
    Out("  %-*s  %-*s  %-5s  %s\n", int(nPort), job.pair.Port().c_str(), int(nSystem),
        job.pair.SystemName().c_str(), ModelText(job).c_str(),
        NotStarted(job) && m_nSignal ? NOT_STARTED
        : job.bKorvex                ? "update"
                                     : ("skip: " + job.strSkip).c_str());
}

bool CAllRun::Ask(int nKorvexes) {
  // A file given is shown whole, as a single run shows it, so that the owner
  // can compare its SHA-256 with the one its maker publishes.
  if (ProgramFirmware()->IsFile())
    Out("Firmware file: %s\nUpdate %d Korvex device%s with this file? [y/N] ",
        ProgramFirmware()->Summary().c_str(), nKorvexes, nKorvexes == 1 ? "" : "s");
  else
    Out("Update %d Korvex device%s? [y/N] ", nKorvexes, nKorvexes == 1 ? "" : "s");
  m_output.Flush(FLUSH_STALL_MS);
  // The answer is read a byte at a time between looks for a signal, which
  // need not end a read that waits.
  std::string strAnswer;
  bool bEnded = false;
  while (!bEnded && !EndingSignal() && strAnswer.size() < 64) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, WATCH_PERIOD_MS) <= 0)
      continue;
    char ch = 0;
    const ssize_t nRead = read(STDIN_FILENO, &ch, 1);
    if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    bEnded = nRead <= 0 || ch == '\n';
    if (nRead > 0)
      strAnswer += ch;
  }
  if (strAnswer.empty() || strAnswer.back() != '\n')
    Out("\n"); // end of input ends the prompt's line
  return strAnswer == "y\n" || strAnswer == "Y\n" || strAnswer == "yes\n";
}

std::string CAllRun::ResultJson(int nStatus, const std::string& strText) const {
  std::string strDevices;
  int anCount[4] = {}; // completed, failed, skipped, not started
  for (const CDeviceJob& job : m_jobs) {
    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%.3f", job.dSeconds);
    std::string strDevice = "{" + JsonName("port", job.pair.ExactPort()) + "," +
                            JsonName("system", job.pair.ExactSystemName()) + ",\"model\":" +
                            (job.nModel < 0 ? std::string("null") : std::to_string(job.nModel));
    if (!job.bKorvex) {
      ++anCount[2];
      strDevice += ",\"action\":\"skip\",\"reason\":" + JsonString(job.strSkip) + "}";
    } else if (NotStarted(job)) {
      ++anCount[3];
      strDevice += ",\"action\":\"not-started\",\"reason\":" + JsonString(NOT_STARTED) + "}";
    } else {
      ++anCount[job.nCode == EXIT_COMPLETED ? 0 : 1];
      strDevice +=
          ",\"action\":\"update\",\"code\":" + std::to_string(job.nCode) +
          ",\"text\":" + JsonString(job.strResult) + ",\"blocks\":" + std::to_string(job.nBlocks) +
          ",\"resends\":" + std::to_string(job.nResends) + ",\"seconds\":" + szSeconds + "}";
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
    Out("%s\n", ResultJson(nStatus, strText).c_str());
    return nStatus;
  }
  for (CDeviceJob& job : m_jobs)
    PrintErrLines(job);
  if (m_mode == TerminalMode::Quiet)
    return nStatus;
  int nUpdated = 0;
  for (const CDeviceJob& job : m_jobs)
    nUpdated += job.bKorvex && job.phase == Phase::Ended;
  if (nUpdated > 0) {
    size_t nPort = 4, nResult = 6;
    for (const CDeviceJob& job : m_jobs) {
      nPort = std::max(nPort, job.pair.Port().size());
      nResult = std::max(nResult, job.bKorvex ? job.strResult.size() : job.strSkip.size() + 9);
    }
    Out("\n%-*s  %-*s  EXIT  TIME\n", int(nPort), "PORT", int(nResult), "RESULT");
    for (const CDeviceJob& job : m_jobs) {
      if (!job.bKorvex || NotStarted(job)) {
        Out("%-*s  %s%s\n", int(nPort), job.pair.Port().c_str(), job.bKorvex ? "" : "skipped: ",
            job.bKorvex ? NOT_STARTED : job.strSkip.c_str());
        continue;
      }
      Out("%-*s  %-*s  %4d  %.1f s\n", int(nPort), job.pair.Port().c_str(), int(nResult),
          job.strResult.c_str(), job.nCode, job.dSeconds);
      if (!job.strNext.empty() && job.strResult.find(job.strNext) == std::string::npos)
        Out("%-*s  next: %s\n", int(nPort), "", job.strNext.c_str());
    }
  }
  Out("%s\n", strText.c_str());
  return nStatus;
}

int CAllRun::Stop(int nStatus, const std::string& strError, const std::string& strText) {
  const CErrorReport report(nStatus, strError);
  if (m_mode == TerminalMode::Json)
    Out("%s\n", report.Json().c_str());
  Err("%s", report.Lines().c_str());
  return Finish(nStatus, strText);
}

int CAllRun::Run() {
  m_mode = Mode();
  for (const std::string& strPort : m_options.portPaths)
    if (strPort.find('/') == std::string::npos)
      return UsageError("--port with --all takes a path, not " + strPort);
  m_strProgram = ProgramPath();
  if (m_strProgram.empty()) {
    Err("korvex-update: cannot tell where this program is, to start one copy for each "
        "Korvex\n");
    return EXIT_FAILED;
  }

  // Only the children take instance numbers: this copy opens no port.
  {
    CDeviceList devices;
    for (const std::string& strPath : PortPaths(m_options)) {
      int nIn = -1, nOut = -1;
      devices.AddPortPath(strPath, &nIn, &nOut);
    }
    for (CPortPair& pair : PairPorts(devices.Driver())) {
      CDeviceJob job;
      job.pair = std::move(pair);
      if (!job.pair.IsWhole())
        job.strSkip = job.pair.in.nId < 0 ? "no MIDI IN port on this device"
                                          : "no MIDI OUT port on this device";
      m_jobs.push_back(std::move(job));
    }
  }

  std::vector<CDeviceJob*> whole;
  for (CDeviceJob& job : m_jobs)
    if (job.pair.IsWhole())
      whole.push_back(&job);
  if (!whole.empty() && (m_mode == TerminalMode::Interactive || m_mode == TerminalMode::Plain)) {
    Out("Asking %zu device%s who %s...\n", whole.size(), whole.size() == 1 ? "" : "s",
        whole.size() == 1 ? "it is" : "they are");
  }
  std::vector<std::string> identify = {"--identify", "--json"};
  const std::vector<std::string> times = PassedArgs();
  identify.insert(identify.end(), times.begin(), times.end());
  int nStatus = RunChildren(whole, identify, &CAllRun::OnIdentityLine, &CAllRun::OnIdentified);
  std::vector<CDeviceJob*> korvexes;
  for (CDeviceJob& job : m_jobs) {
    // What identification left is no part of the update's result.
    Restart(job);
    if (job.bKorvex)
      korvexes.push_back(&job);
  }
  const bool bAsk = !m_options.bYes && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  ShowFound(bAsk && nStatus < 0 && !korvexes.empty());
  if (nStatus >= 0) {
    return Stop(nStatus,
                "korvex-update: interrupted while looking for devices: nothing on any device was "
                "changed",
                "interrupted before anything was erased");
  }
  if (korvexes.empty()) {
    const std::string strText = m_jobs.empty() ? "korvex-update: no Korvex found: no MIDI device "
                                                 "to look at (connect it, or give --port PATH)"
                                               : "korvex-update: no Korvex found";
    return Stop(EXIT_NO_KORVEX, strText, Unprefixed(strText));
  }
  const bool bYes = !bAsk || Ask(int(korvexes.size()));
  // A signal ends the question's read: it is no answer. A terminal hung up
  // or output that fails before any erase ends the job as a single run
  // ends; once the updates run, only the owner stops them.
  if ((m_nSignal = EndingSignal()) != 0) {
    return Stop(EXIT_SIGNAL_BASE + m_nSignal,
                "korvex-update: interrupted at the question: nothing on any Korvex was changed",
                "interrupted before anything was erased");
  }
  // What was written so far has been taken, or its failure is known.
  m_output.Flush(FLUSH_STALL_MS);
  int nHangUp = ProcessSignals().HangUpSignal();
  if (nHangUp == 0 && (m_output.State(STDOUT_FILENO).nError != 0 ||
                       m_output.State(STDERR_FILENO).nError != 0))
    nHangUp = SIGPIPE;
  if (nHangUp != 0) {
    return Stop(EXIT_SIGNAL_BASE + nHangUp,
                std::string("korvex-update: ") +
                    (nHangUp == SIGHUP ? "the terminal hung up" : "the output could not be written") +
                    " before anything was erased: nothing on any Korvex was changed",
                "ended before anything was erased");
  }
  if (!bYes) {
    return Stop(EXIT_DECLINED,
                "korvex-update: the erase was not confirmed: nothing on any Korvex was changed",
                "not confirmed: nothing was changed");
  }

  if (m_mode == TerminalMode::Interactive)
    DrawLines(true);
  m_bUpdating = true;
  std::vector<std::string> update = {"--json", "--yes"};
  update.insert(update.end(), times.begin(), times.end());
  RunChildren(korvexes, update, &CAllRun::OnUpdateLine, &CAllRun::OnUpdated);
  if (m_mode == TerminalMode::Interactive)
    DrawLines(false);

  int nCompleted = 0, nNotStarted = 0;
  nStatus = EXIT_COMPLETED;
  for (const CDeviceJob* pJob : korvexes) {
    nCompleted += pJob->nCode == EXIT_COMPLETED;
    nNotStarted += NotStarted(*pJob);
    if (nStatus == EXIT_COMPLETED)
      nStatus = pJob->nCode;
  }
  const int nSkipped = int(m_jobs.size() - korvexes.size());
  const std::string strNotStarted =
      nNotStarted > 0 ? ", " + std::to_string(nNotStarted) + " not started" : std::string();
  char szTotals[200];
  std::snprintf(szTotals, sizeof szTotals,
                "%d of %zu Korvex device%s completed, %zu failed%s; %d %s skipped; %.1f s",
                nCompleted, korvexes.size(), korvexes.size() == 1 ? "" : "s",
                korvexes.size() - size_t(nCompleted + nNotStarted), strNotStarted.c_str(),
                nSkipped, nSkipped == 1 ? "device" : "devices",
                std::chrono::duration<double>(Clock::now() - m_start).count());
  return Finish(nStatus, szTotals);
}

} // namespace

int RunAll(const CUpdateOptions& options, Clock::time_point start, COutputWriter& output) {
  const int nStatus = CAllRun(options, start, output).Run();
  // As a single run: a job whose report did not all reach its reader says so.
  const bool bWhole = output.Flush(FLUSH_STALL_MS) && OutputWhole(output);
  return nStatus == EXIT_COMPLETED && !bWhole ? EXIT_OUTPUT_LOST : nStatus;
}
