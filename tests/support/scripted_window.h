// A window for tests: serves every call on the caller's thread under one
// lock, records everything the hub shows, and answers error boxes at once or
// when the test releases them.
#pragma once

#include "app/updater_window.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CScriptedWindow : public CUpdaterWindow {
public:
  struct State {
    std::string strCaption;
    std::map<int, std::vector<std::string>> texts; // every text set, per control
    std::map<int, bool> enabled;                   // controls never touched are absent
    std::map<int, std::vector<bool>> enableHistory;
    int nRangeLower = 0;
    int nRangeUpper = 0;
    std::vector<int> positions; // every progress position set
    std::map<int, std::vector<std::string>> lists;
    std::map<int, int> selections; // -1: nothing selected
    std::vector<std::string> errorBoxes; // every box shown, held ones included
    int nBoxesOpen = 0;                  // boxes shown and not yet dismissed
    std::vector<bool> askBeforeClosing;  // every change, in order
    bool bGone = false;

    // The control's last text, empty when none was set.
    std::string Text(int nId) const;
    bool IsEnabled(int nId) const; // a control never touched counts as enabled
    int Selection(int nId) const;
  };

  void SetCaption(const std::string& strCaption) override;
  void SetControlText(int nId, const std::string& strText) override;
  void EnableControl(int nId, bool bEnable) override;
  void SetProgressRange(int nId, int nLower, int nUpper) override;
  void SetProgressPos(int nId, int nPos) override;
  void ResetList(int nId) override;
  void AddListString(int nId, const std::string& strText) override;
  void SetListCurSel(int nId, int nIndex) override;
  void ShowErrorBox(int nTextId, const std::string& strText) override;
  void AskBeforeClosing(bool bAsk) override;

  // From now on error boxes stay up until released (or the window is
  // gone); false dismisses those up and lets later ones return at once.
  void HoldErrorBoxes(bool bHold = true);
  // Dismisses the boxes that are up; later ones are held as before.
  void ReleaseErrorBoxes();
  // The window is gone: held boxes return, and every later call returns at
  // once without being recorded.
  void MarkGone() override;

  State Snapshot() const;
  // Waits until the predicate holds on the recorded state; false when it
  // did not within nTimeoutMs.
  bool WaitFor(const std::function<bool(const State&)>& predicate, uint32_t nTimeoutMs) const;

private:
  // Runs one recording step unless the window is gone, and wakes the waiters.
  template <class F> void Record(F step) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_state.bGone)
      return;
    step();
    m_changed.notify_all();
  }

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  State m_state;
  bool m_bHoldBoxes = false;
  uint64_t m_nReleaseGeneration = 0;
};
