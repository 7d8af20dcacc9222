// The window seam: everything the hub shows or asks of its window goes
// through this interface, addressed by control id. A front end (the Qt
// dialog, the terminal, a test's scripted window) implements it.
//
// Every call may come from any thread; the window serves it on its own
// thread and its own thread never waits for the worker. Once the window is
// gone, every call returns at once.
#pragma once

#include "engine/update_event.h"
#include "res/control_ids.h"
#include "res/texts.h"

#include <string>

class CUpdaterWindow {
public:
  virtual ~CUpdaterWindow() = default;

  virtual void SetCaption(const std::string& strCaption) = 0;
  virtual void SetControlText(int nId, const std::string& strText) = 0;
  virtual void EnableControl(int nId, bool bEnable) = 0;
  virtual void SetProgressRange(int nId, int nLower, int nUpper) = 0;
  virtual void SetProgressPos(int nId, int nPos) = 0;
  // The lists: emptying one clears its selection; entries are not sorted;
  // nIndex -1 selects nothing.
  virtual void ResetList(int nId) = 0;
  virtual void AddListString(int nId, const std::string& strText) = 0;
  virtual void SetListCurSel(int nId, int nIndex) = 0;
  // An error box owned by the window (caption "Error", the error icon, one
  // OK button); returns when the user has dismissed it. nTextId (IDS_* of
  // res/texts.h) tells what failed; strText is what the box shows.
  virtual void ShowErrorBox(int nTextId, const std::string& strText) = 0;
  // The error box of an update that failed (failed.nTextId, strText its
  // text), with what the failure left on the device in failed.left and
  // failed.nBlocksAcknowledged for a window that shows a detail line. The
  // plain box unless a window says more.
  virtual void ShowFailureBox(const CUpdateEvent& failed, const std::string& strText) {
    ShowErrorBox(failed.nTextId, strText);
  }
  // While bAsk holds, closing the window asks the user first (the question
  // TEXT_STOP_UPDATE, Continue as the default); otherwise it closes at once.
  // The hub raises it while the device's flash is being written. Lowered
  // while the question is up (the update has ended), the question goes as
  // if Continue had been chosen: the window stays, showing how it ended.
  virtual void AskBeforeClosing(bool bAsk) = 0;
  // The window is gone for the hub: calls waiting and later ones return at
  // once (open error boxes close). Idempotent.
  virtual void MarkGone() = 0;
};

// The error box of one of the texts of res/texts.h, by its id.
inline void ShowErrorText(CUpdaterWindow& window, int nTextId) {
  window.ShowErrorBox(nTextId, ErrorText(nTextId));
}
