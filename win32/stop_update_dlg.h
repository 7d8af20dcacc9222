// The question before the main dialog closes while the device's flash is
// being written: template 104, the question's text with the warning
// icon, Continue (IDCANCEL and the default button, so that Enter, Escape and
// the close box keep the update going) and Stop.
#pragma once

#include "res/dialog_templates.h"

#include <string>

struct HWND__;

// Runs the question strText modally over hOwner, with hOwner's caption;
// true when the user chose Stop. hOwner's calls are served meanwhile;
// *phQuestion is the question's window while it is up, and nullptr again
// once it is gone.
bool AskStopUpdate(HWND__* hOwner, const std::string& strText, HWND__** phQuestion);
// Closes the question as Continue does: the update it asked about has ended.
void WithdrawStopQuestion(HWND__* hQuestion);
