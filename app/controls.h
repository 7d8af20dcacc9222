// The hub's controls: small objects that forward to the window by control
// id. A list keeps its entries and its current selection here too, so that
// any thread can read the selection without waiting for the window's thread
// (the sending threads read the MIDI OUT selection).
#pragma once

#include "app/updater_window.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class CWndControl {
public:
  CWndControl(CUpdaterWindow& window, int nId) : m_window(window), m_nId(nId) {}
  void EnableWindow(bool bEnable) { m_window.EnableControl(m_nId, bEnable); }
  void SetWindowText(const std::string& strText) { m_window.SetControlText(m_nId, strText); }

protected:
  CUpdaterWindow& m_window;
  const int m_nId;
};

using CButton = CWndControl;
using CEdit = CWndControl;
using CStatic = CWndControl;

class CProgressCtrl : public CWndControl {
public:
  using CWndControl::CWndControl;
  void SetRange32(int nLower, int nUpper) { m_window.SetProgressRange(m_nId, nLower, nUpper); }
  void SetPos(int nPos) { m_window.SetProgressPos(m_nId, nPos); }
};

// The entries are changed only on the window's thread; the selection may be
// read from any thread.
class CComboBox : public CWndControl {
public:
  using CWndControl::CWndControl;
  // Empties the list, adds the entries in order and selects nCurSel (-1:
  // nothing). The selection changes once, at the end: a sending thread sees
  // the old selection or the new one, never the empty list in between.
  void Refill(const std::vector<std::string>& entries, int nCurSel);
  int GetCount() const { return static_cast<int>(m_entries.size()); }
  std::string GetLBText(int nIndex) const;
  int SetCurSel(int nIndex); // -1 or out of range: nothing selected; returns it
  int GetCurSel() const { return m_nCurSel.load(); }
  // The user picked an entry in the window (called on the window's thread).
  void OnSelChange(int nIndex);
  // Told the new selection each time it changes (the hub hands the MIDI OUT
  // device to the update object). Set before the list is used.
  void SetSelectionListener(std::function<void(int)> fnChanged) {
    m_fnChanged = std::move(fnChanged);
  }

private:
  void Select(int nIndex);

  std::vector<std::string> m_entries;
  std::function<void(int)> m_fnChanged;
  std::atomic<int> m_nCurSel{-1};
};
