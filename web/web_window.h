// The page as the hub's window. The page's main thread only shows what it is
// told and reports what the user does; the window's own thread is a thread of
// the program that runs the dialog's event loop: the user's events and the
// hub's calls from other threads are served there, one at a time. An error
// box holds that thread in a loop of its own, serving on, until the user has
// dismissed it (or the page is going), as a modal box does on the desktop.
#pragma once

#include "app/updater_window.h"
#include "app/window_call_queue.h"
#include "res/dialog_templates.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the page reports to the window's thread.
// The numbers are the page's too (page.js).
enum class PageEvent {
  Serve = 0,          // calls from other threads are waiting
  Execute = 1,        // nValue 1: MIDI access was just granted, 2: just failed
  Rescan = 2,
  Exit = 3,           // Exit, Escape, the close box
  Close = 4,          // the tab is going
  SelChange = 5,      // nId: the list, nValue: the entry picked
  ErrorBoxClosed = 6, // nValue: the box's token
  AccessFailed = 7,   // strText: what the user is told
  QuestionClosed = 8, // nValue: the question's token, nId: 1 when Stop was chosen
  FirmwareChosen = 9, // strText: the file's name, bytes: what the page read of it
};

struct CPageEvent {
  PageEvent kind;
  int nId = 0;
  int nValue = 0;
  std::string strText;
  std::vector<uint8_t> bytes;
};

class CWebWindow : public CWindowCallQueue, public CUpdaterWindow {
public:
  // Made on the window's thread; builds the dialog and the About box in the
  // page from their templates.
  CWebWindow();
  ~CWebWindow() override;

  // Shows the dialog and runs its loop, handing each user event to
  // fnOnEvent, until MarkGone.
  void Run(const std::function<void(const CPageEvent&)>& fnOnEvent);
  // Also ends Run.
  void MarkGone() override;
  bool IsGone() const { return m_bGone; }
  // From any thread (the page's main thread): queues an event.
  void Post(CPageEvent event);
  // The image in use, beside the file choice and in the About box; on the
  // window's thread.
  void ShowFirmwareInUse();

  void SetCaption(const std::string& strCaption) override;
  void SetControlText(int nId, const std::string& strText) override;
  void EnableControl(int nId, bool bEnable) override;
  void SetProgressRange(int nId, int nLower, int nUpper) override;
  void SetProgressPos(int nId, int nPos) override;
  void ResetList(int nId) override;
  void AddListString(int nId, const std::string& strText) override;
  void SetListCurSel(int nId, int nIndex) override;
  void ShowErrorBox(int nTextId, const std::string& strText) override;
  // With a line under the text: what the device was left with, what to do.
  void ShowFailureBox(const CUpdateEvent& failed, const std::string& strText) override;
  // Also has the page's leave-page prompt warn.
  void AskBeforeClosing(bool bAsk) override;

protected:
  bool IsWindowThread() const override;
  bool PostServe() override;

private:
  // Serves events until fnDone says so or the window is gone.
  void Loop(const std::function<bool()>& fnDone);
  void Dispatch(const CPageEvent& event);
  // strDetail: a line under the text, when not empty.
  void RunErrorBox(const std::string& strText, const std::string& strDetail = std::string());
  // The question before closing mid-update, naming the image being
  // written; true when the user chose Stop, false on Continue and when the update
  // ended meanwhile (AskBeforeClosing(false) withdraws it).
  bool AskStopUpdate();

  const std::thread::id m_windowThread;
  std::function<void(const CPageEvent&)> m_fnOnEvent;
  std::mutex m_eventLock; // guards m_events
  std::condition_variable m_eventReady;
  std::deque<CPageEvent> m_events;
  bool m_bGone = false;       // window's thread only
  int m_nNextBoxToken = 1;    // window's thread only
  int m_nClosedBoxToken = 0;  // the last box dismissed; window's thread only
  bool m_bStopChosen = false; // at the last question; window's thread only
  bool m_bAskBeforeClosing = false; // window's thread only
  int m_nQuestionToken = 0; // the question up, 0: none; window's thread only
  // The bar's range and position, for its percentage; window's thread only.
  int m_nProgressLower = 0;
  int m_nProgressUpper = 0;
  int m_nProgressPos = 0;
};
