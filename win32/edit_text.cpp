/*
 * Expands each LF to CR LF before setting the control's text: "a\nb" arrives as "a\r\nb".
 */
#include "win32/edit_text.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

void SetEditText(HWND hDlg, int nId, const std::string& strText) {
  std::string strLines;
  for (char ch : strText) {
    if (ch == '\n')
      strLines += '\r';
    strLines += ch;
  }
  SetDlgItemTextW(hDlg, nId, WideFromUtf8(strLines).c_str());
}
