/*
 * Puts the updater's dialog in a web page: calls go out through the imported korvex_page_
 * functions, and the user's actions come back as events. The page's main thread posts these to
 * m_events under a lock; Loop takes them off one at a time on the window's thread and hands them
 * to Dispatch. Hub calls that have to wait for that thread are run when a Serve event comes up. An
 * error box or the question runs Loop again inside a handler, until an event has changed the state
 * it waits for.
 */
#include "web/web_window.h"

#include "app/build_identity.h"
#include "app/desktop_dialog.h"
#include "app/firmware_choice.h"
#include "res/texts.h"

#include <emscripten.h>

// The page's side (page.js): each runs on the page's main thread and the
// caller waits for it.
extern "C" {
void korvex_page_dialog(int nTemplate, int cx, int cy, const char* pszCaption);
void korvex_page_control(int nTemplate, int nId, int nKind, const char* pszText, int x, int y,
                         int cx, int cy, int bTabStop);
void korvex_page_show(const char* pszAboutItem, const char* pszAboutTitle);
void korvex_page_firmware_shown(const char* pszSummary, const char* pszAboutLine,
                                const char* pszAboutDetails);
void korvex_page_set_caption(const char* pszCaption);
void korvex_page_set_text(int nId, const char* pszText);
void korvex_page_enable(int nId, int bEnable);
void korvex_page_progress_range(int nId, int nLower, int nUpper, const char* pszPercent);
void korvex_page_progress_pos(int nId, int nPos, const char* pszPercent);
void korvex_page_list_reset(int nId);
void korvex_page_list_add(int nId, const char* pszText);
void korvex_page_list_select(int nId, int nIndex);
void korvex_page_error_box(int nToken, const char* pszCaption, const char* pszText,
                           const char* pszDetail);
void korvex_page_question(int nToken, const char* pszText, const char* pszContinue,
                          const char* pszStop);
void korvex_page_close_question();
void korvex_page_ask_before_leaving(int bAsk);
void korvex_page_close_boxes();
}

namespace {
std::mutex g_windowLock;          // guards g_pWindow
CWebWindow* g_pWindow = nullptr;  // the page's one window

void AddDialog(const DialogTemplate& dialogTemplate, const char* pszCaption) {
  korvex_page_dialog(dialogTemplate.nId, dialogTemplate.cx, dialogTemplate.cy, pszCaption);
  for (int i = 0; i < dialogTemplate.nControls; ++i) {
    const DialogControl& control = dialogTemplate.pControls[i];
    // Kind and position go over as the template has them, so the page must know the numbering of
    // DialogControlKind and do its own scaling.
    korvex_page_control(dialogTemplate.nId, control.nId, static_cast<int>(control.kind),
                        control.pszText ? control.pszText : "", control.x, control.y,
                        control.cx, control.cy, control.bTabStop);
  }
}
} // namespace

// From the page's main thread: the firmware file chosen, as the page read it.
extern "C" EMSCRIPTEN_KEEPALIVE void korvex_page_firmware(const char* pszName,
                                                          const uint8_t* pData, int nSize) {
  // Held across Post as well as the test: the destructor clears g_pWindow under the same lock, so
  // the window cannot go away in between.
  std::lock_guard<std::mutex> guard(g_windowLock);
  // Only a file of the image's size is read and handed over; of another,
  // its size tells what is wrong.
  if (g_pWindow)
    g_pWindow->Post({PageEvent::FirmwareChosen, 0, nSize, pszName,
                     pData ? std::vector<uint8_t>(pData, pData + nSize) : std::vector<uint8_t>()});
}

// From the page's main thread: what the user did.
extern "C" EMSCRIPTEN_KEEPALIVE void korvex_page_event(int nKind, int nId, int nValue,
                                                       const char* pszText) {
  std::lock_guard<std::mutex> guard(g_windowLock);
  // The cast checks nothing, so the page must send PageEvent's own numbers.
  if (g_pWindow)
    g_pWindow->Post({static_cast<PageEvent>(nKind), nId, nValue, pszText ? pszText : ""});
}

// The constructing thread becomes the window's thread, so Run must be called on it too.
CWebWindow::CWebWindow() : m_windowThread(std::this_thread::get_id()) {
  AddDialog(UPDATER_DIALOG_TEMPLATE, TEXT_TITLE);
  AddDialog(ABOUT_DIALOG_TEMPLATE, TEXT_ABOUT_CAPTION);
  std::lock_guard<std::mutex> guard(g_windowLock);
  // Published once both dialogs exist; events that arrive earlier find no window and are dropped.
  g_pWindow = this;
}

CWebWindow::~CWebWindow() {
  MarkGone();
  // Locked only after MarkGone, which waits for the page's main thread. That thread may itself be
  // waiting for this lock in korvex_page_event, and holding it sooner would block both.
  std::lock_guard<std::mutex> guard(g_windowLock);
  g_pWindow = nullptr;
}

bool CWebWindow::IsWindowThread() const { return std::this_thread::get_id() == m_windowThread; }

// Runs nothing itself: the Serve event wakes Loop, and Dispatch then calls ServePending on the
// window's thread.
bool CWebWindow::PostServe() {
  Post({PageEvent::Serve, 0, 0, {}});
  return true;
}

void CWebWindow::Post(CPageEvent event) {
  {
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_events.push_back(std::move(event));
  }
  // Notified after the lock is released, so the woken thread can take it at once.
  m_eventReady.notify_one();
}

void CWebWindow::Run(const std::function<void(const CPageEvent&)>& fnOnEvent) {
  m_fnOnEvent = fnOnEvent;
  korvex_page_show(TEXT_ABOUTBOX, TEXT_TITLE);
  ShowFirmwareInUse();
  // The condition never holds, so only m_bGone ends this outermost loop.
  Loop([] { return false; });
}

void CWebWindow::ShowFirmwareInUse() {
  korvex_page_firmware_shown(FirmwareInfoText(*ProgramFirmware()).c_str(),
                             AboutVersionLine().c_str(), AboutImageDetails().c_str());
}

// The condition is tested between events, not during the wait, so whatever fulfils it must happen
// while an event is dispatched. A nested loop handles every kind of event, not just the one it
// waits for.
void CWebWindow::Loop(const std::function<bool()>& fnDone) {
  while (!m_bGone && !fnDone()) {
    CPageEvent event;
    {
      std::unique_lock<std::mutex> guard(m_eventLock);
      m_eventReady.wait(guard, [this] { return !m_events.empty(); });
      event = std::move(m_events.front());
      m_events.pop_front();
    }
    // Called without m_eventLock, because a handler may post an event or run Loop again, and both
    // take that lock.
    Dispatch(event);
  }
}

void CWebWindow::Dispatch(const CPageEvent& event) {
  switch (event.kind) {
  case PageEvent::Serve:
    ServePending();
    break;
  case PageEvent::ErrorBoxClosed:
    m_nClosedBoxToken = event.nValue;
    break;
  case PageEvent::AccessFailed:
    RunErrorBox(event.strText);
    break;
  case PageEvent::QuestionClosed:
    // A question withdrawn has had its answer already.
    if (event.nValue == m_nQuestionToken) {
      // Zero is what the loop in AskStopUpdate waits for. An id of 1 is Stop; any other counts as
      // Continue.
      m_nQuestionToken = 0;
      m_bStopChosen = event.nId == 1;
    }
    break;
  case PageEvent::Exit:
    // An Exit that comes while the question is up is dropped; otherwise it goes on only after
    // Stop. Close takes the default branch and asks nothing.
    if (m_bAskBeforeClosing && (m_nQuestionToken != 0 || !AskStopUpdate()))
      break;
    if (m_fnOnEvent)
      m_fnOnEvent(event);
    break;
  default:
    if (m_fnOnEvent)
      m_fnOnEvent(event);
    break;
  }
}

void CWebWindow::MarkGone() {
  if (m_bGone)
    return;
  // Set first, so a repeated call returns at once and each nested Loop ends when control gets back
  // to it.
  m_bGone = true;
  Close();
  korvex_page_close_boxes();
}

void CWebWindow::SetCaption(const std::string& strCaption) {
  Call([strCaption] { korvex_page_set_caption(strCaption.c_str()); });
}

void CWebWindow::SetControlText(int nId, const std::string& strText) {
  Call([nId, strText] { korvex_page_set_text(nId, strText.c_str()); });
}

void CWebWindow::EnableControl(int nId, bool bEnable) {
  Call([nId, bEnable] { korvex_page_enable(nId, bEnable); });
}

void CWebWindow::SetProgressRange(int nId, int nLower, int nUpper) {
  Call([this, nId, nLower, nUpper] {
    // Range and position arrive in separate calls but the percentage needs both, so the latest of
    // each is remembered.
    m_nProgressLower = nLower;
    m_nProgressUpper = nUpper;
    korvex_page_progress_range(nId, nLower, nUpper,
                               PercentText(m_nProgressPos, nLower, nUpper).c_str());
  });
}

void CWebWindow::SetProgressPos(int nId, int nPos) {
  Call([this, nId, nPos] {
    m_nProgressPos = nPos;
    korvex_page_progress_pos(nId, nPos,
                             PercentText(nPos, m_nProgressLower, m_nProgressUpper).c_str());
  });
}

void CWebWindow::ResetList(int nId) {
  Call([nId] { korvex_page_list_reset(nId); });
}

void CWebWindow::AddListString(int nId, const std::string& strText) {
  Call([nId, strText] { korvex_page_list_add(nId, strText.c_str()); });
}

void CWebWindow::SetListCurSel(int nId, int nIndex) {
  Call([nId, nIndex] { korvex_page_list_select(nId, nIndex); });
}

void CWebWindow::ShowErrorBox(int nTextId, const std::string& strText) {
  // The box runs inside the served call, which therefore lasts until the box is closed or the
  // window is gone.
  Call([this, strText = DialogErrorText(nTextId, strText)] { RunErrorBox(strText); });
}

void CWebWindow::ShowFailureBox(const CUpdateEvent& failed, const std::string& strText) {
  Call([this, strText, strDetail = FailureDetail(failed)] { RunErrorBox(strText, strDetail); });
}

void CWebWindow::RunErrorBox(const std::string& strText, const std::string& strDetail) {
  // The page's boxes have been closed by then, and Loop would return without waiting for an answer
  // to a new one.
  if (m_bGone)
    return;
  // Boxes and questions draw from one counter, so an answer can be matched to the box it belongs
  // to.
  const int nToken = m_nNextBoxToken++;
  korvex_page_error_box(nToken, TEXT_ERROR_CAPTION, strText.c_str(), strDetail.c_str());
  Loop([this, nToken] { return m_nClosedBoxToken == nToken; });
}

void CWebWindow::AskBeforeClosing(bool bAsk) {
  Call([this, bAsk] {
    m_bAskBeforeClosing = bAsk;
    korvex_page_ask_before_leaving(bAsk);
    // The update has ended, completed or failed: the question has nothing
    // left to ask and goes, answered as Continue, so the dialog stays and
    // shows how it ended.
    if (!bAsk && m_nQuestionToken != 0) {
      // Cleared before the page is told, so a click already on its way carries a token that no
      // longer matches. The question's loop ends once this call has been served.
      m_nQuestionToken = 0;
      m_bStopChosen = false;
      korvex_page_close_question();
    }
  });
}

bool CWebWindow::AskStopUpdate() {
  // Zero means that no question is up, so the counter must not hand it out.
  m_nQuestionToken = m_nNextBoxToken++;
  m_bStopChosen = false;
  korvex_page_question(m_nQuestionToken, StopQuestionText(*ProgramFirmware()).c_str(),
                       TEXT_CONTINUE, TEXT_STOP);
  Loop([this] { return m_nQuestionToken == 0; });
  // The loop also ends when the window goes; then the answer is false, whatever was chosen.
  return m_bStopChosen && !m_bGone;
}
