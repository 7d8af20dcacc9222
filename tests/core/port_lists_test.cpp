// The port lists and the preselection of the device's ports.
#include "app/vantor_updator_dlg.h"
#include "platform/virtual/virtual_midi.h"
#include "tests/support/scripted_window.h"

#include <gtest/gtest.h>

namespace {

// Fills the hub's port lists from virtual devices and checks which entries end up selected. An
// entry must equal one of the two names below in full, with " (2)" added for instance 2; the last
// match wins, and without a match the selection is -1. PortLists builds the backend, window and
// dialog and fills the lists once, and the tests compare the dialog's selection with what the
// window was told. The last test watches the selection while a refill is under way.
const std::string JAPANESE = "USB オーディオ デバイス";
const std::string ENGLISH = "USB Audio Device";

struct Device {
  std::string strIn, strOut;
};

class PortLists {
public:
  PortLists(const std::vector<Device>& devices, int nInstanceNo) {
    // A device's id is its place in this order, so the devices are added before the lists are
    // filled.
    for (const Device& device : devices)
      m_backend.AddDevice(device.strIn, device.strOut);
    m_pDlg = std::make_unique<CVantorUpdatorDlg>(m_backend, m_window, nInstanceNo);
    m_pDlg->FillPortLists();
  }
  CVirtualMidiBackend m_backend;
  CScriptedWindow m_window;
  // Declared last and so destroyed first, while the backend and window it was built on still
  // exist.
  std::unique_ptr<CVantorUpdatorDlg> m_pDlg;
};

TEST(FillPortLists, SelectsThePreferredNames) {
  // Inputs and outputs are matched separately. In "either name, last wins" both outputs match, so
  // position 1 replaces 0. Instance 3 finds no " (3)" entry and does not fall back to another
  // instance's port.
  const struct {
    const char* pszName;
    int nInstanceNo;
    std::vector<Device> devices;
    int nOut, nIn;
  } cases[] = {
      {"output second, input first", 1, {{ENGLISH, "Synth"}, {"Synth In", ENGLISH}}, 1, 0},
      {"instance 1", 1, {{ENGLISH, ENGLISH}, {ENGLISH + " (2)", ENGLISH + " (2)"}}, 0, 0},
      {"instance 2", 2, {{ENGLISH, ENGLISH}, {ENGLISH + " (2)", ENGLISH + " (2)"}}, 1, 1},
      {"instance 3", 3, {{ENGLISH, ENGLISH}, {ENGLISH + " (2)", ENGLISH + " (2)"}}, -1, -1},
      {"last match wins", 1, {{ENGLISH, ENGLISH}, {"Synth", "Synth"}, {ENGLISH, ENGLISH}}, 2, 2},
      {"either name, last wins", 1, {{ENGLISH, JAPANESE}, {JAPANESE, ENGLISH}}, 1, 1},
      {"case and suffix", 1,
       {{"usb audio device", ENGLISH + " "}, {ENGLISH + " MIDI 1", " " + ENGLISH}, {"USB", "USB Audio"}},
       -1, -1},
      {"Japanese, whole UTF-8 text", 1, {{"Synth", "Synth"}, {JAPANESE, JAPANESE}}, 1, 1},
      {"Japanese, instance 2", 2, {{JAPANESE, JAPANESE}, {JAPANESE + " (2)", JAPANESE + " (2)"}}, 1, 1},
      {"no devices", 1, {}, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    PortLists lists(c.devices, c.nInstanceNo);
    std::vector<std::string> ins, outs;
    for (const Device& device : c.devices) {
      ins.push_back(device.strIn);
      outs.push_back(device.strOut);
    }
    const CScriptedWindow::State state = lists.m_window.Snapshot();
    // Positions are device ids: every device has its entry, in order.
    EXPECT_EQ(state.lists.at(IDC_MIDI_IN), ins);
    EXPECT_EQ(state.lists.at(IDC_MIDI_OUT), outs);
    EXPECT_EQ(lists.m_pDlg->m_cmbMidiOut.GetCurSel(), c.nOut);
    EXPECT_EQ(lists.m_pDlg->m_cmbMidiIn.GetCurSel(), c.nIn);
    EXPECT_EQ(state.Selection(IDC_MIDI_OUT), c.nOut);
    EXPECT_EQ(state.Selection(IDC_MIDI_IN), c.nIn);
  }
}

TEST(FillPortLists, RescanSelectsThePreferredEntryAgain) {
  PortLists lists({{"Synth", "Synth"}, {ENGLISH, ENGLISH}}, 1);
  CVantorUpdatorDlg& dlg = *lists.m_pDlg;
  // Stands for the user picking the other device; the rescan drops that choice and goes back to
  // the preferred entry.
  dlg.m_cmbMidiOut.OnSelChange(0);
  dlg.m_cmbMidiIn.OnSelChange(0);
  dlg.OnBnClickedRescan();
  EXPECT_EQ(dlg.m_cmbMidiOut.GetCurSel(), 1);
  EXPECT_EQ(dlg.m_cmbMidiIn.GetCurSel(), 1);
  EXPECT_EQ(lists.m_window.Snapshot().lists.at(IDC_MIDI_OUT).size(), 2u) << "refilled, not appended";
}

// A window that reads the hub's MIDI OUT selection, as a sending thread
// would, at every step of a refill.
class CSelectionProbe : public CScriptedWindow {
public:
  void ResetList(int nId) override { Probe(); CScriptedWindow::ResetList(nId); }
  void AddListString(int nId, const std::string& s) override { Probe(); CScriptedWindow::AddListString(nId, s); }
  void Probe() {
    // Without a list nothing is recorded, which keeps the first fill out of the results.
    if (m_pList)
      m_seen.push_back(m_pList->GetCurSel());
  }
  const CComboBox* m_pList = nullptr;
  std::vector<int> m_seen;
};

TEST(FillPortLists, SendersSeeTheOldSelectionOrTheNewOne) {
  CVirtualMidiBackend backend;
  backend.AddDevice("Synth", "Synth");
  backend.AddDevice(ENGLISH, ENGLISH);
  CSelectionProbe window;
  CVantorUpdatorDlg dlg(backend, window, 1);
  dlg.FillPortLists();
  // The refill will choose 1, so starting from 0 keeps the old and new selections distinct.
  dlg.m_cmbMidiOut.OnSelChange(0); // the user picks the synthesizer
  window.m_pList = &dlg.m_cmbMidiOut;
  dlg.FillPortLists();
  window.m_pList = nullptr;
  // Without this check the loop below would pass even if the refill never reached the window.
  ASSERT_FALSE(window.m_seen.empty());
  for (int nSeen : window.m_seen)
    EXPECT_TRUE(nSeen == 0 || nSeen == 1) << nSeen; // never the emptied list's -1
  EXPECT_EQ(dlg.m_cmbMidiOut.GetCurSel(), 1);
}

} // namespace
