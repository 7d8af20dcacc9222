#include "tools/korvex-update/terminal_window.h"

CTerminalWindow::CTerminalWindow(TerminalMode mode, std::FILE* pOut, std::FILE* pErr)
    : m_mode(mode), m_pOut(pOut), m_pErr(pErr) {}

std::string JsonString(const std::string& strText) {
  std::string strJson = "\"";
  for (unsigned char ch : strText) {
    if (ch == '"' || ch == '\\') {
      strJson += '\\';
      strJson += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char szEscape[8];
      std::snprintf(szEscape, sizeof szEscape, "\\u%04x", ch);
      strJson += szEscape;
    } else {
      strJson += static_cast<char>(ch);
    }
  }
  return strJson + "\"";
}

void CTerminalWindow::JsonLine(const char* pszEvent, const std::string& strField) {
  std::fprintf(m_pOut, "{\"event\":\"%s\",%s}\n", pszEvent, strField.c_str());
  std::fflush(m_pOut);
}

// Captions, controls and lists have no place in the output, so these calls do nothing in any mode.
void CTerminalWindow::SetCaption(const std::string&) {}
void CTerminalWindow::EnableControl(int, bool) {}
void CTerminalWindow::ResetList(int) {}
void CTerminalWindow::AddListString(int, const std::string&) {}
void CTerminalWindow::SetListCurSel(int, int) {}

void CTerminalWindow::SetControlText(int nId, const std::string& strText) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bGone || nId != IDC_STATUS)
    return;
  m_strStatus = strText;
  switch (m_mode) {
  case TerminalMode::Interactive:
    RedrawLine();
    break;
  case TerminalMode::Plain:
    // An emptied status line has nothing to say on its own line.
    if (!strText.empty()) {
      std::fprintf(m_pOut, "%s\n", strText.c_str());
      std::fflush(m_pOut);
    }
    break;
  case TerminalMode::Json:
    JsonLine("status", "\"text\":" + JsonString(strText));
    break;
  case TerminalMode::Quiet:
    break;
  }
}

// The lower bound is ignored: shares and the bar are reckoned from 0.
void CTerminalWindow::SetProgressRange(int nId, int, int nUpper) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bGone && nId == IDC_PROGRESS)
    m_nProgressUpper = nUpper;
}

void CTerminalWindow::SetProgressPos(int nId, int nPos) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bGone || nId != IDC_PROGRESS)
    return;
  m_nProgressPos = nPos;
  if (m_mode == TerminalMode::Interactive)
    RedrawLine();
  else if (m_mode == TerminalMode::Json)
    JsonLine("progress", "\"position\":" + std::to_string(nPos) +
                             ",\"total\":" + std::to_string(m_nProgressUpper));
}

void CTerminalWindow::RedrawLine() {
  constexpr int BAR_WIDTH = 30;
  const int nUpper = m_nProgressUpper > 0 ? m_nProgressUpper : 1;
  const long long nPos = m_nProgressPos;
  const int nFilled = static_cast<int>(nPos * BAR_WIDTH / nUpper);
  char szBar[BAR_WIDTH + 1];
  for (int i = 0; i < BAR_WIDTH; ++i)
    szBar[i] = i < nFilled ? '#' : '.';
  szBar[BAR_WIDTH] = '\0';
  std::fprintf(m_pOut, "\r\033[K%-32s [%s] %lld / %d bytes %3lld%%", m_strStatus.c_str(), szBar,
               nPos, m_nProgressUpper, nPos * 100 / nUpper);
  std::fflush(m_pOut);
  m_bLineOpen = true;
}

void CTerminalWindow::EndLine() {
  if (m_bLineOpen) {
    std::fputc('\n', m_pOut);
    std::fflush(m_pOut);
    m_bLineOpen = false;
  }
}

void CTerminalWindow::ShowErrorBox(const std::string& strText) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bGone)
    return;
  m_strLastError = strText;
  EndLine();
  if (m_mode == TerminalMode::Json)
    JsonLine("error", "\"text\":" + JsonString(strText));
  std::fprintf(m_pErr, "%s\n", strText.c_str());
  std::fflush(m_pErr);
}

// From here on status, progress, resends and error boxes are ignored, while Print, ShowReport and
// ShowResult still write. The line is ended first, so that their text starts on a fresh one.
void CTerminalWindow::MarkGone() {
  std::lock_guard<std::mutex> lock(m_lock);
  EndLine();
  m_bGone = true;
}

std::string CTerminalWindow::LastError() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strLastError;
}

std::string CTerminalWindow::StatusText() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strStatus;
}
