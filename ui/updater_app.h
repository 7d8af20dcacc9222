// The application: claims this copy's instance number, builds its MIDI
// devices and runs the main dialog until it closes.
#pragma once

#include "app/vantor_updator_dlg.h"
#include "cli/dialog_options.h"

// bSimulate adds the built-in simulated Korvex under this copy's preferred
// port name, so both lists preselect it; each port path joins both lists.
// Copy N opens N - 1 cascade steps from where copy 1 opens. Returns the process's exit status:
// 0 after the dialog has closed, 1 after the refusal box (all instance
// numbers taken). The hub and its worker have ended when it returns.
int RunUpdaterApp(const CDialogOptions& options, const UpdateTiming& timing = UpdateTiming());
