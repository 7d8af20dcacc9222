/*
 * Keeps the state of an imaginary window in one struct guarded by one mutex. The setters change it
 * through Record, which drops the call once the window is gone and otherwise wakes the waiting
 * tests. Tests read it through Snapshot, which copies it, or WaitFor. ShowErrorBox is the one
 * window call that can block on purpose, until the box is dismissed.
 */
#include "tests/support/scripted_window.h"

#include <chrono>

std::string CScriptedWindow::State::Text(int nId) const {
  const auto it = texts.find(nId);
  return it == texts.end() || it->second.empty() ? std::string() : it->second.back();
}

bool CScriptedWindow::State::IsEnabled(int nId) const {
  const auto it = enabled.find(nId);
  return it == enabled.end() || it->second;
}

int CScriptedWindow::State::Selection(int nId) const {
  const auto it = selections.find(nId);
  return it == selections.end() ? -1 : it->second;
}

void CScriptedWindow::SetCaption(const std::string& strCaption) {
  Record([&] { m_state.strCaption = strCaption; });
}

void CScriptedWindow::SetControlText(int nId, const std::string& strText) {
  Record([&] { m_state.texts[nId].push_back(strText); });
}

void CScriptedWindow::EnableControl(int nId, bool bEnable) {
  Record([&] {
    m_state.enabled[nId] = bEnable;
    m_state.enableHistory[nId].push_back(bEnable);
  });
}

void CScriptedWindow::SetProgressRange(int /*nId*/, int nLower, int nUpper) {
  Record([&] {
    m_state.nRangeLower = nLower;
    m_state.nRangeUpper = nUpper;
  });
}

void CScriptedWindow::SetProgressPos(int /*nId*/, int nPos) {
  Record([&] { m_state.positions.push_back(nPos); });
}

void CScriptedWindow::ResetList(int nId) {
  Record([&] {
    m_state.lists[nId].clear();
    // Clearing a list also drops its selection, so an old index can't point into the new entries.
    m_state.selections[nId] = -1;
  });
}

void CScriptedWindow::AddListString(int nId, const std::string& strText) {
  Record([&] { m_state.lists[nId].push_back(strText); });
}

void CScriptedWindow::SetListCurSel(int nId, int nIndex) {
  Record([&] { m_state.selections[nId] = nIndex; });
}

void CScriptedWindow::AskBeforeClosing(bool bAsk) {
  Record([&] { m_state.askBeforeClosing.push_back(bAsk); });
}

void CScriptedWindow::ShowErrorBox(int, const std::string& strText) {
  // Does not use Record, because it has to keep the lock for the wait that follows.
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_state.bGone)
    return;
  m_state.errorBoxes.push_back(strText);
  ++m_state.nBoxesOpen;
  // Wakes tests waiting for the box to appear before this thread goes to sleep; the wait gives up
  // the lock meanwhile.
  m_changed.notify_all();
  // Remembering the number ties a release to the boxes already up. A box shown at 0 returns when a
  // release makes it 1, while one shown after that remembers 1 and waits for the next release.
  const uint64_t nGeneration = m_nReleaseGeneration;
  m_changed.wait(lock, [&] {
    return !m_bHoldBoxes || m_state.bGone || m_nReleaseGeneration != nGeneration;
  });
  // Runs after MarkGone as well, so the count of open boxes still falls to 0.
  --m_state.nBoxesOpen;
  m_changed.notify_all();
}

void CScriptedWindow::HoldErrorBoxes(bool bHold) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bHoldBoxes = bHold;
  m_changed.notify_all();
}

void CScriptedWindow::ReleaseErrorBoxes() {
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_nReleaseGeneration;
  m_changed.notify_all();
}

void CScriptedWindow::MarkGone() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_state.bGone = true;
  m_changed.notify_all();
}

CScriptedWindow::State CScriptedWindow::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state;
}

bool CScriptedWindow::WaitFor(const std::function<bool(const State&)>& predicate,
                              uint32_t nTimeoutMs) const {
  std::unique_lock<std::mutex> lock(m_lock);
  // The predicate runs with m_lock held, so it must look only at the State it is given; calling
  // Snapshot or a setter from it would lock the mutex twice.
  return m_changed.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                            [&] { return predicate(m_state); });
}
