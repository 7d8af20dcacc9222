// Texts of the edit controls, which break lines only at CR LF.
#pragma once

#include <string>

struct HWND__;

// Sets the text of control nId of hDlg from UTF-8, each "\n" a line break.
void SetEditText(HWND__* hDlg, int nId, const std::string& strText);
