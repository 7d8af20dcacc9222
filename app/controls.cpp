#include "app/controls.h"

void CComboBox::ResetContent() {
  m_entries.clear();
  m_nCurSel = -1;
  m_window.ResetList(m_nId);
}

int CComboBox::AddString(const std::string& strText) {
  m_entries.push_back(strText);
  m_window.AddListString(m_nId, strText);
  return GetCount() - 1;
}

std::string CComboBox::GetLBText(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount())
    return std::string();
  return m_entries[static_cast<size_t>(nIndex)];
}

int CComboBox::SetCurSel(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount())
    nIndex = -1;
  m_nCurSel = nIndex;
  m_window.SetListCurSel(m_nId, nIndex);
  return nIndex;
}

void CComboBox::OnSelChange(int nIndex) {
  m_nCurSel = (nIndex < 0 || nIndex >= GetCount()) ? -1 : nIndex;
}
