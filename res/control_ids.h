// The control ids of the main dialog, by which the hub addresses its window.
#pragma once

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDC_MIDI_IN = 1000;
constexpr int IDC_MIDI_OUT = 1001;
constexpr int IDC_PROGRESS = 1002;
constexpr int IDC_STATUS = 1003;
constexpr int IDC_RESCAN = 1004;
constexpr int IDC_BITMAP = 1005;
