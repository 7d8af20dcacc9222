// The application on Windows: claims this copy's instance number, builds
// its MIDI devices and runs the main dialog until it closes.
#pragma once

#include "app/vantor_updator_dlg.h"

// bSimulate adds the built-in simulated Korvex under this copy's preferred
// port name, so both lists preselect it. Returns the process's exit status:
// 0 after the dialog has closed, 1 after the refusal box (all instance
// numbers taken). The hub and its worker have ended when it returns.
int RunWin32UpdaterApp(bool bSimulate, const UpdateTiming& timing = UpdateTiming());
