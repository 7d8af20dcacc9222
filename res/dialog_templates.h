// The dialog templates 100 (About) and 103 (main updater dialog): frame size,
// font and every control in template order, which is also the tab order.
// Positions and sizes are dialog units; a front end converts them with the
// metrics of the dialog font (or of its own font where that one is missing).
#pragma once

#include "res/control_ids.h"

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_UPDATER_DIALOG = 103;
constexpr int IDC_STATIC = -1;
// The About box's title edit; the same id as the main dialog's status line.
constexpr int IDC_ABOUT_TITLE = 1003;
// The About box's line with the program's version and the image it carries.
constexpr int IDC_ABOUT_VERSION = 1006;

enum class DialogControlKind {
  PushButton,
  DefPushButton,
  Label,    // a left-aligned static text
  DropList, // a drop-down list, not sorted; its height is that of the open list
  Progress,
  Edit,     // read-only, without border: reads like a label
  Picture,  // a bitmap or icon static
};

struct DialogControl {
  int nId;
  DialogControlKind kind;
  const char* pszText; // nullptr: none
  int x, y, cx, cy;
  bool bTabStop;
};

struct DialogTemplate {
  int nId;
  int cx, cy; // the client area
  const char* pszFontFace;
  int nPointSize;
  const DialogControl* pControls;
  int nControls;
};

constexpr const char DIALOG_FONT_FACE[] = "MS UI Gothic";
constexpr int DIALOG_FONT_POINTS = 9;

constexpr DialogControl UPDATER_DIALOG_CONTROLS[] = {
    {IDOK, DialogControlKind::DefPushButton, "Execute", 119, 138, 50, 16, true},
    {IDCANCEL, DialogControlKind::PushButton, "Exit", 182, 138, 50, 16, true},
    {IDC_STATIC, DialogControlKind::Label, "MIDI IN", 7, 7, 225, 8, false},
    {IDC_STATIC, DialogControlKind::Label, "MIDI OUT", 7, 37, 225, 8, false},
    {IDC_MIDI_IN, DialogControlKind::DropList, nullptr, 7, 15, 225, 115, true},
    {IDC_MIDI_OUT, DialogControlKind::DropList, nullptr, 7, 45, 225, 115, true},
    {IDC_PROGRESS, DialogControlKind::Progress, nullptr, 7, 107, 225, 14, false},
    {IDC_STATUS, DialogControlKind::Edit, nullptr, 7, 91, 225, 12, true},
    {IDC_RESCAN, DialogControlKind::PushButton, "Rescan Device", 145, 65, 87, 16, true},
    {IDC_BITMAP, DialogControlKind::Picture, nullptr, 7, 134, 20, 20, false},
};

// The line under the title: one line of at most the control's width.
constexpr const char TEXT_ABOUT_LINE[] = "Firmware updater for the Korvex over MIDI.";

constexpr DialogControl ABOUT_DIALOG_CONTROLS[] = {
    {IDC_STATIC, DialogControlKind::Picture, nullptr, 11, 17, 20, 20, false},
    {IDC_STATIC, DialogControlKind::Label, TEXT_ABOUT_LINE, 40, 45, 188, 8, false},
    {IDOK, DialogControlKind::DefPushButton, "OK", 178, 7, 50, 16, true},
    {IDC_ABOUT_TITLE, DialogControlKind::Edit, nullptr, 39, 19, 134, 14, true},
    {IDC_ABOUT_VERSION, DialogControlKind::Label, nullptr, 40, 57, 188, 8, false},
};

constexpr DialogTemplate UPDATER_DIALOG_TEMPLATE = {
    IDD_UPDATER_DIALOG, 239, 161, DIALOG_FONT_FACE, DIALOG_FONT_POINTS,
    UPDATER_DIALOG_CONTROLS,
    static_cast<int>(sizeof UPDATER_DIALOG_CONTROLS / sizeof UPDATER_DIALOG_CONTROLS[0])};

constexpr DialogTemplate ABOUT_DIALOG_TEMPLATE = {
    IDD_ABOUTBOX, 235, 72, DIALOG_FONT_FACE, DIALOG_FONT_POINTS, ABOUT_DIALOG_CONTROLS,
    static_cast<int>(sizeof ABOUT_DIALOG_CONTROLS / sizeof ABOUT_DIALOG_CONTROLS[0])};
