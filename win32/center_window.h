// Modal dialogs open centred, as the dialog class library does for a
// template at 0,0: over the owner when it has one, else on the work area of
// its screen, and always kept on that work area.
#pragma once

struct HWND__;

void CenterDialog(HWND__* hDlg, HWND__* hOwner);
