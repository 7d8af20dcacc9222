/*
 * Keeps a list's entries and selection here in step with the window's list. Each change of
 * selection goes through Select, which stores it before the listener is told.
 */
#include "app/controls.h"

void CComboBox::Refill(const std::vector<std::string>& entries, int nCurSel) {
  m_window.ResetList(m_nId);
  for (const std::string& strText : entries)
    m_window.AddListString(m_nId, strText);
  m_entries = entries;
  SetCurSel(nCurSel);
}

std::string CComboBox::GetLBText(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount())
    return std::string();
  return m_entries[static_cast<size_t>(nIndex)];
}

int CComboBox::SetCurSel(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount())
    nIndex = -1;
  Select(nIndex);
  m_window.SetListCurSel(m_nId, nIndex);
  return nIndex;
}

// The window already shows the pick, so it is not told again.
void CComboBox::OnSelChange(int nIndex) { Select((nIndex < 0 || nIndex >= GetCount()) ? -1 : nIndex); }

void CComboBox::Select(int nIndex) {
  m_nCurSel = nIndex;
  if (m_fnChanged)
    m_fnChanged(nIndex);
}
