// korvex-web: the updater in a web page. The same hub, update sequence and
// ports as the desktop programs, with the page as the window and Web MIDI
// (or, with ?simulate, the built-in simulated Korvex) as the devices. main()
// runs on a thread of its own, the window's thread; the page's main thread
// stays free for the page and for Web MIDI.
#include "app/desktop_dialog.h"
#include "app/updater_session.h"
#include "protocol/firmware_image.h"
#include "res/texts.h"
#include "web/web_window.h"

#include <memory>

extern "C" {
// 1 when the page's address asks for the simulated Korvex (?simulate).
int korvex_page_simulate();
// The page shows the refusal of a copy past the last instance number.
void korvex_page_refuse(const char* pszCaption, const char* pszText);
// The dialog has ended: the page says so.
void korvex_page_ended();
}

namespace {

// The chosen file's size: its bytes', or, for a file of another size than the
// image's, which the page does not read, the size it told.
size_t ChosenSize(const CPageEvent& event) {
  if (!event.bytes.empty() || event.nValue < 0 || event.nValue == int(IMAGE_SIZE))
    return event.bytes.size();
  return size_t(event.nValue);
}

// A firmware file chosen in the page becomes the image between updates (a
// block request being served keeps the one it began with).
void OnFirmwareChosen(const CPageEvent& event, CUpdaterSession& session, CWebWindow& window) {
  const std::string strRefusal =
      TakeFirmwareFile(session.Hub(), event.strText, event.bytes.data(), ChosenSize(event));
  if (!strRefusal.empty())
    window.ShowErrorBox(0, strRefusal);
  window.ShowFirmwareInUse();
}

void OnPageEvent(const CPageEvent& event, CUpdaterSession& session, CWebWindow& window) {
  CVantorUpdatorDlg& dlg = session.Hub();
  switch (event.kind) {
  case PageEvent::Execute:
    // The lists take in the machine's ports once MIDI access has been
    // granted, as the desktop dialog fills them when it opens.
    if (event.nValue == 1)
      dlg.FillPortLists();
    // Access failed, and the box said so: with nothing to update (no
    // simulated Korvex) a second box would say no more.
    if (event.nValue == 2 && (dlg.m_cmbMidiIn.GetCurSel() < 0 || dlg.m_cmbMidiOut.GetCurSel() < 0))
      break;
    dlg.OnExecute();
    break;
  case PageEvent::Rescan:
    session.Devices().Rescan();
    dlg.OnBnClickedRescan();
    break;
  case PageEvent::SelChange:
    if (event.nId == IDC_MIDI_IN)
      dlg.m_cmbMidiIn.OnSelChange(event.nValue);
    else if (event.nId == IDC_MIDI_OUT)
      dlg.m_cmbMidiOut.OnSelChange(event.nValue);
    break;
  case PageEvent::FirmwareChosen:
    OnFirmwareChosen(event, session, window);
    break;
  case PageEvent::Exit:
  case PageEvent::Close:
    session.Close();
    break;
  default:
    break;
  }
}

// One copy of the updater in this tab; false when it was refused.
bool RunUpdater() {
  CUpdaterSession session;
  if (session.IsRefused()) {
    korvex_page_refuse(TEXT_TITLE, InstanceRefusalText().c_str());
    return false;
  }
  session.AddDevices(korvex_page_simulate());
  CWebWindow& window = session.Open(std::make_unique<CWebWindow>());
  session.Hub().OnInitDialog();
  window.Run([&session, &window](const CPageEvent& event) { OnPageEvent(event, session, window); });
  return true;
}

} // namespace

int main() {
  if (!RunUpdater())
    return 1;
  // The hub, its worker and this copy's number are gone.
  korvex_page_ended();
  return 0;
}
