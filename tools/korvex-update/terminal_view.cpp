#include "tools/korvex-update/terminal_view.h"

#include "app/firmware_choice.h"
#include "protocol/firmware_image.h"
#include "protocol/update_sequence.h"
#include "res/texts.h"
#include "tools/korvex-update/exit_status.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

int TerminalWidth(int fd) {
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE hConsole = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (!GetConsoleScreenBufferInfo(hConsole, &info))
    return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
#else
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0)
    return 0;
  return size.ws_col;
#endif
}

#if defined(_WIN32)
namespace {

// The console outlives the program (the shell that started it goes on): the
// mode it had is put back at the end.
HANDLE g_hDrawnConsole = INVALID_HANDLE_VALUE;
DWORD g_dwFoundMode = 0;

void RestoreConsoleMode() { SetConsoleMode(g_hDrawnConsole, g_dwFoundMode); }

} // namespace
#endif

bool IsTerminal(int fd) {
#if defined(_WIN32)
  // NUL is a character device too, so the runtime's isatty is no test.
  DWORD dwMode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &dwMode) != 0;
#else
  return isatty(fd) != 0;
#endif
}

bool DrawsInPlace(int fd) {
#if defined(_WIN32)
  const HANDLE hConsole = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD dwMode = 0;
  if (!GetConsoleMode(hConsole, &dwMode))
    return false;
  if (dwMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
    return true;
  // Refused by a console older than the escapes.
  if (!SetConsoleMode(hConsole, dwMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return false;
  if (g_hDrawnConsole == INVALID_HANDLE_VALUE) {
    g_hDrawnConsole = hConsole;
    g_dwFoundMode = dwMode;
    std::atexit(RestoreConsoleMode);
  }
  return true;
#else
  return IsTerminal(fd);
#endif
}

namespace {

// The bar's tail: the share done, then, when known, the rate and the time
// left (none once everything is sent: the line then says it is done).
std::string Tail(long long nPercent, double dRate, long long nLeft) {
  std::string strTail = " ";
  strTail += std::to_string(nPercent);
  strTail += '%';
  char szPart[48];
  if (dRate > 0) {
    std::snprintf(szPart, sizeof szPart, " %.1f kB/s", dRate / 1000);
    strTail += szPart;
  }
  if (dRate > 0 && nLeft > 0) {
    std::snprintf(szPart, sizeof szPart, " %lld:%02lld left", nLeft / 60, nLeft % 60);
    strTail += szPart;
  }
  return strTail;
}

// The widest tail the bar is drawn beside, so that the bar keeps one width
// while the numbers grow: a rate of 9,999.9 kB/s with 99:59 left.
size_t WidestTail(bool bWithRate) {
  return Tail(100, bWithRate ? 9999.9e3 : 0, 99 * 60 + 59).size();
}

} // namespace

CTerminalView::CTerminalView(TerminalMode mode, COutputWriter& output, int fdOut, int fdErr)
    : m_mode(mode), m_output(output), m_fdOut(fdOut), m_fdErr(fdErr),
      m_width([fdOut] { return TerminalWidth(fdOut); }) {}

void CTerminalView::Out(const std::string& strText) { m_output.Write(m_fdOut, strText); }

void CTerminalView::ForDevice(const std::string& strPort, const std::string& strSystem,
                              bool bHoldReports) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_strLinePrefix = ShownName(strPort) + ": ";
  m_strJsonPrefix = DeviceJsonFields(strPort, strSystem);
  m_bHoldReports = bHoldReports;
}

std::string DeviceJsonFields(const std::string& strPort, const std::string& strSystem) {
  return JsonName("port", strPort) + "," + JsonName("system", strSystem) + ",";
}

void CTerminalView::SetDescriber(std::function<CErrorReport(const CUpdateEvent& failed)> describe) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_describe = std::move(describe);
}

void CTerminalView::SetWidthSource(std::function<int()> width) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_width = std::move(width);
}

void CTerminalView::JsonLine(const std::string& strObject) {
  Out("{" + m_strJsonPrefix + strObject.substr(1) + "\n");
}

void CTerminalView::OnUpdateEvent(const CUpdateEvent& event) {
  if (event.kind == UpdateEventKind::Failed) {
    std::function<CErrorReport(const CUpdateEvent&)> describe;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_bGone)
        return;
      describe = m_describe;
    }
    const CErrorReport report = describe ? describe(event)
                                         : CErrorReport(ExitStatusForError(event.nTextId),
                                                        ErrorText(event.nTextId));
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bGone)
      Report(report);
    return;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bGone)
    return;
  // The texts and the moments are the dialog's.
  if (const std::optional<std::string> strStatus = StatusLineText(event))
    Status(*strStatus);
  if (event.kind == UpdateEventKind::BlockAcknowledged)
    Progress(event.nOffset);
  // Said before the block goes out again.
  else if (event.kind == UpdateEventKind::BlockRefused && event.nSend < MAX_BLOCK_SENDS)
    Resend({event.nAddress, event.nStatus, event.nSend + 1});
}

void CTerminalView::Status(const std::string& strText) {
  const bool bSame = strText == m_strStatus;
  m_strStatus = strText;
  switch (m_mode) {
  case TerminalMode::Interactive:
    // The bar moves with the status text, so that both tell of the same
    // block: the position an acknowledgement set shows with the next text.
    if (m_nNextPos >= 0)
      MoveBar(m_nNextPos);
    RedrawLine();
    break;
  case TerminalMode::Plain:
    // An emptied status line has nothing to say on its own line, and a
    // block sent again has said so on its own.
    if (!strText.empty() && !bSame)
      Out(m_strLinePrefix + strText + "\n");
    break;
  case TerminalMode::Json:
    JsonLine("{\"event\":\"status\",\"text\":" + JsonString(strText) + "}");
    break;
  case TerminalMode::Quiet:
    break;
  }
}

void CTerminalView::Progress(int nPos) {
  m_nNextPos = nPos;
  if (m_mode == TerminalMode::Json)
    JsonLine("{\"event\":\"progress\",\"position\":" + std::to_string(nPos) +
             ",\"total\":" + std::to_string(m_nProgressUpper) + "}");
}

void CTerminalView::MoveBar(int nPos) {
  if (nPos == m_nProgressPos && m_nFirstPos >= 0)
    return;
  m_nProgressPos = nPos;
  m_lastAt = std::chrono::steady_clock::now();
  if (m_nFirstPos < 0) {
    m_nFirstPos = nPos;
    m_firstAt = m_lastAt;
  }
}

std::string CTerminalView::ProgressTail(bool bWithRate) const {
  const long long nUpper = m_nProgressUpper > 0 ? m_nProgressUpper : 1;
  const long long nPercent = m_nProgressPos * 100LL / nUpper;
  const double dSeconds = std::chrono::duration<double>(m_lastAt - m_firstAt).count();
  if (!bWithRate || m_nProgressPos <= m_nFirstPos || dSeconds <= 0)
    return Tail(nPercent, 0, 0);
  const double dRate = (m_nProgressPos - m_nFirstPos) / dSeconds; // bytes a second
  // Rounded up: "0:00 left" would be said of a transfer that is not done.
  const auto nLeft = static_cast<long long>(std::ceil((nUpper - m_nProgressPos) / dRate));
  return Tail(nPercent, dRate, nLeft);
}

void CTerminalView::RedrawLine() {
  // The last column stays free: writing into it wraps some terminals.
  int nWidth = m_width ? m_width() : 0;
  if (nWidth <= 0)
    nWidth = 80;
  const size_t nRoom = size_t(std::max(nWidth - 1, 1));
  constexpr size_t MIN_BAR = 10;
  constexpr size_t MIN_BAR_WITH_RATE = 20;
  constexpr size_t MAX_BAR = 40;
  // The layout is chosen for the widest texts of the run (a block's text
  // with every digit of the total), not for the present ones, so that the
  // bar keeps its width and column as they change: the bar with the rate,
  // the bar alone, the share alone.
  const size_t nStatus = std::max(m_strStatus.size(), DataTransmitText(m_nProgressUpper).size());
  const bool bWithRate = nStatus + 3 + MIN_BAR_WITH_RATE + WidestTail(true) <= nRoom;
  const std::string strTail = ProgressTail(bWithRate);
  std::string strLine = m_strStatus;
  if (nStatus + 3 + MIN_BAR + WidestTail(bWithRate) <= nRoom) {
    const size_t nBar = std::min(MAX_BAR, nRoom - nStatus - 3 - WidestTail(bWithRate));
    const long long nUpper = m_nProgressUpper > 0 ? m_nProgressUpper : 1;
    const size_t nFilled = size_t(m_nProgressPos * static_cast<long long>(nBar) / nUpper);
    strLine.resize(nStatus, ' ');
    strLine += " [" + std::string(nFilled, '#') + std::string(nBar - nFilled, '.') + ']' + strTail;
  } else if (strLine.size() + strTail.size() <= nRoom) {
    strLine += strTail;
  }
  if (strLine.size() > nRoom)
    strLine.resize(nRoom);
  Out("\r\033[K" + strLine);
  m_bLineOpen = true;
}

void CTerminalView::Refresh() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bGone && m_bLineOpen)
    RedrawLine();
}

void CTerminalView::EndLine() {
  if (m_bLineOpen) {
    Out("\n");
    m_bLineOpen = false;
  }
}

std::string ResendText(const CResend& resend) {
  char szText[96];
  std::snprintf(szText, sizeof szText, "block %d refused (status %d), sending again: %d of %d",
                BlockNumber(resend.nAddress), resend.nStatus, resend.nSend, MAX_BLOCK_SENDS);
  return szText;
}

void CTerminalView::Resend(const CResend& resend) {
  if (m_mode == TerminalMode::Quiet)
    return;
  if (m_mode == TerminalMode::Json) {
    JsonLine("{\"event\":\"resend\",\"block\":" + std::to_string(BlockNumber(resend.nAddress)) +
             ",\"address\":" + std::to_string(resend.nAddress) +
             ",\"status\":" + std::to_string(resend.nStatus) +
             ",\"send\":" + std::to_string(resend.nSend) +
             ",\"sends\":" + std::to_string(MAX_BLOCK_SENDS) + "}");
    return;
  }
  // On a terminal the resend takes the bar's place, which is drawn again
  // under it: no bar line is left behind.
  const bool bRedraw = m_bLineOpen;
  Out(std::string(bRedraw ? "\r\033[K" : "") + m_strLinePrefix + ResendText(resend) + "\n");
  m_bLineOpen = false;
  if (bRedraw)
    RedrawLine();
}

void CTerminalView::Report(const CErrorReport& report) {
  m_lastError = report;
  EndLine();
  if (m_mode == TerminalMode::Json)
    JsonLine(report.Json());
  std::string strLines = report.Lines();
  if (!m_strLinePrefix.empty()) {
    // The device's port says whose line it is, in place of the program's name.
    strLines = WithoutProgramName(strLines);
    std::string strPrefixed;
    for (size_t nAt = 0, nEnd; (nEnd = strLines.find('\n', nAt)) != std::string::npos;
         nAt = nEnd + 1)
      strPrefixed += m_strLinePrefix + strLines.substr(nAt, nEnd + 1 - nAt);
    strLines = strPrefixed;
  }
  if (m_bHoldReports)
    m_strHeld += strLines;
  else
    m_output.Write(m_fdErr, strLines);
}

void CTerminalView::ShowReport(const CErrorReport& report) {
  std::lock_guard<std::mutex> lock(m_lock);
  Report(report);
}

std::string CTerminalView::TakeHeldReports() {
  std::lock_guard<std::mutex> lock(m_lock);
  std::string strHeld;
  strHeld.swap(m_strHeld);
  return strHeld;
}

void CTerminalView::ShowResult(int nCode, const std::string& strText, const CRunAccount& account,
                               double dSeconds) {
  std::lock_guard<std::mutex> lock(m_lock);
  EndLine();
  if (m_mode != TerminalMode::Json)
    return;
  char szSeconds[32];
  std::snprintf(szSeconds, sizeof szSeconds, "%.3f", dSeconds);
  // The firmware file the run used, as the question before the erase shows it.
  std::string strFirmware;
  if (const std::shared_ptr<const CFirmwareImage> pFile = ProgramFirmware(); pFile->IsFile()) {
    char szCrc[16];
    std::snprintf(szCrc, sizeof szCrc, "%08X", pFile->Crc32());
    strFirmware = ",\"firmware\":{\"file\":" + JsonString(pFile->Name()) +
                  ",\"size\":" + std::to_string(IMAGE_SIZE) + ",\"crc32\":\"" + szCrc +
                  "\",\"sha256\":\"" + pFile->Sha256() + "\"}";
  }
  JsonLine(std::string("{\"event\":\"") + (m_strJsonPrefix.empty() ? "result" : "device-result") +
           "\",\"code\":" + std::to_string(nCode) + ",\"text\":" + JsonString(strText) +
           ",\"blocks\":" + std::to_string(account.nBlocksSent) +
           ",\"resends\":" + std::to_string(account.nResends) + ",\"seconds\":" + szSeconds +
           strFirmware + "}");
}

void CTerminalView::Print(const std::string& strText) {
  std::lock_guard<std::mutex> lock(m_lock);
  EndLine();
  Out(strText);
}

void CTerminalView::PrintObject(const std::string& strObject) {
  std::lock_guard<std::mutex> lock(m_lock);
  JsonLine(strObject);
}

void CTerminalView::MarkGone() {
  std::lock_guard<std::mutex> lock(m_lock);
  EndLine();
  m_bGone = true;
}

std::string CTerminalView::LastError() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastError ? m_lastError->Text() : std::string();
}

int CTerminalView::LastErrorStatus() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastError ? m_lastError->Code() : -1;
}

std::string CTerminalView::LastErrorDetail(const std::string& strKey) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastError ? m_lastError->TextOf(strKey) : std::string();
}

std::string CTerminalView::StatusText() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strStatus;
}
