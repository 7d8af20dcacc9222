// The port lists and the preselection of the device's ports by name.
#include "midi/port_lists.h"

#include "app/vantor_updator_dlg.h"

#include <cstdio>

namespace {
// Compared as whole texts in UTF-8, the encoding in which this platform
// reports device names: the Japanese name is 32 bytes here, so no name may be
// cut at the original platform's 31.
constexpr char JAPANESE_PORT_NAME[] = "USB オーディオ デバイス";
static_assert(sizeof JAPANESE_PORT_NAME == 32 + 1, "the Japanese name must be UTF-8");
const char* const g_preferredPortNames[PREFERRED_NAME_COUNT] = {JAPANESE_PORT_NAME,
                                                                 "USB Audio Device"};

// Selects the last entry that equals one of the names; none matching, the
// list keeps the empty selection that its refill left.
void SelectPreferred(CComboBox& list, const std::string (&names)[PREFERRED_NAME_COUNT]) {
  for (int nEntry = 0; nEntry < list.GetCount(); ++nEntry) {
    const std::string strText = list.GetLBText(nEntry);
    for (const std::string& strName : names) {
      if (strText == strName) {
        list.SetCurSel(nEntry);
        break;
      }
    }
  }
}
} // namespace

std::string PreferredPortName(int nNameIndex, int nInstanceNo) {
  char szName[128];
  if (nInstanceNo == 1)
    std::snprintf(szName, sizeof szName, "%s", g_preferredPortNames[nNameIndex]);
  else
    std::snprintf(szName, sizeof szName, "%s (%d)", g_preferredPortNames[nNameIndex], nInstanceNo);
  return szName;
}

void CVantorUpdatorDlg::FillPortLists() {
  m_cmbMidiOut.ResetContent();
  for (int nId = 0; nId < m_midiOut.GetNumDevs(); ++nId)
    m_cmbMidiOut.AddString(m_midiOut.GetDevName(nId));
  m_cmbMidiIn.ResetContent();
  for (int nId = 0; nId < m_midiIn.GetNumDevs(); ++nId)
    m_cmbMidiIn.AddString(m_midiIn.GetDevName(nId));

  std::string names[PREFERRED_NAME_COUNT];
  for (int i = 0; i < PREFERRED_NAME_COUNT; ++i)
    names[i] = PreferredPortName(i, GetInstanceNo());
  SelectPreferred(m_cmbMidiOut, names);
  SelectPreferred(m_cmbMidiIn, names);
}
