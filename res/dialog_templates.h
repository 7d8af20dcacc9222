// The dialog templates 100 (About) and 103 (main updater dialog), as the web
// page shows them, the desktop dialogs' forms of both (Qt and Windows), and
// 104, the question before closing mid-update: frame size, font and every
// control in template order, which is also the tab order. Positions and
// sizes are dialog units; a front end converts them with the metrics of the
// dialog font (or of its own font where that one is missing).
#pragma once

#include "res/control_ids.h"
#include "res/texts.h"

#include <array>
#include <cstddef>

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_UPDATER_DIALOG = 103;
constexpr int IDD_STOP_UPDATE = 104;
constexpr int IDC_STATIC = -1;
// The About box's title edit; the same id as the main dialog's status line.
constexpr int IDC_ABOUT_TITLE = 1003;
// The About box's line with the program's version and the image it carries.
constexpr int IDC_ABOUT_VERSION = 1006;
// The question's icon, text and Stop button (Continue is IDCANCEL).
constexpr int IDC_STOP_UPDATE_ICON = 1007;
constexpr int IDC_STOP_UPDATE_TEXT = 1008;
constexpr int IDC_STOP_UPDATE_STOP = 1009;
// The desktop dialogs' own: "Firmware file...", what the image is, the
// percentage under the bar, and the About box's lines on the image.
constexpr int IDC_FIRMWARE_FILE = 1010;
constexpr int IDC_FIRMWARE_INFO = 1011;
constexpr int IDC_PERCENT = 1012;
constexpr int IDC_ABOUT_IMAGE = 1013;

enum class DialogControlKind {
  PushButton,
  DefPushButton,
  Label,    // a left-aligned static text
  DropList, // a drop-down list, not sorted; its height is that of the open list
  Progress,
  Edit,     // read-only, without border: reads like a label
  Picture,  // a bitmap or icon static
  LabelRight, // a right-aligned static text
  // Read-only text of several lines without border: wrapped at the
  // control's width, a word longer than a line broken (a SHA-256).
  Text,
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

// The desktop dialogs add the firmware file's choice and what the image is
// in a band under the Rescan Device row, which moves the controls below it
// down, and the percentage under the bar.
constexpr const char TEXT_FIRMWARE_FILE[] = "Firmware file...";
// The system's file chooser that the button opens.
constexpr const char TEXT_FIRMWARE_CHOOSER_CAPTION[] = "Choose the firmware file";
constexpr const char TEXT_FIRMWARE_IMAGES[] = "Firmware images";
constexpr const char TEXT_ALL_FILES[] = "All files";
// A drop of several files at once.
constexpr const char TEXT_DROP_ONE_FILE[] = "Drop one firmware file at a time.";
constexpr int FIRMWARE_BAND_Y = 84;
constexpr int FIRMWARE_BAND_CY = 36;

constexpr DialogControl DESKTOP_UPDATER_DIALOG_ADDED[] = {
    {IDC_FIRMWARE_FILE, DialogControlKind::PushButton, TEXT_FIRMWARE_FILE, 7, 65, 87, 16, true},
    {IDC_FIRMWARE_INFO, DialogControlKind::Text, nullptr, 7, 85, 225, 33, false},
    {IDC_PERCENT, DialogControlKind::LabelRight, nullptr, 182, 159, 50, 8, false},
};

// The About box adds, under its last line, what the image is.
constexpr DialogControl DESKTOP_ABOUT_DIALOG_ADDED[] = {
    {IDC_ABOUT_IMAGE, DialogControlKind::Text, nullptr, 40, 68, 188, 40, false},
};
constexpr int DESKTOP_ABOUT_CY = 115;

// The controls of base, those from nFromY down moved by nBy, then added.
template <size_t N, size_t M>
constexpr std::array<DialogControl, N + M> ExtendedControls(const DialogControl (&base)[N],
                                                            int nFromY, int nBy,
                                                            const DialogControl (&added)[M]) {
  std::array<DialogControl, N + M> controls{};
  for (size_t i = 0; i < N; ++i) {
    controls[i] = base[i];
    if (base[i].y >= nFromY)
      controls[i].y += nBy;
  }
  for (size_t i = 0; i < M; ++i)
    controls[N + i] = added[i];
  return controls;
}

constexpr auto DESKTOP_UPDATER_DIALOG_CONTROLS = ExtendedControls(
    UPDATER_DIALOG_CONTROLS, FIRMWARE_BAND_Y, FIRMWARE_BAND_CY, DESKTOP_UPDATER_DIALOG_ADDED);
constexpr auto DESKTOP_ABOUT_DIALOG_CONTROLS =
    ExtendedControls(ABOUT_DIALOG_CONTROLS, 0, 0, DESKTOP_ABOUT_DIALOG_ADDED);

// The question's text is set at run time; narrower than the main dialog, over
// which it opens.
constexpr DialogControl STOP_UPDATE_CONTROLS[] = {
    {IDCANCEL, DialogControlKind::DefPushButton, TEXT_CONTINUE, 114, 86, 50, 16, true},
    {IDC_STOP_UPDATE_STOP, DialogControlKind::PushButton, TEXT_STOP, 175, 86, 50, 16, true},
    {IDC_STOP_UPDATE_ICON, DialogControlKind::Picture, nullptr, 7, 7, 20, 20, false},
    {IDC_STOP_UPDATE_TEXT, DialogControlKind::Text, nullptr, 36, 7, 189, 72, false},
};

constexpr DialogTemplate UPDATER_DIALOG_TEMPLATE = {
    IDD_UPDATER_DIALOG, 239, 161, DIALOG_FONT_FACE, DIALOG_FONT_POINTS,
    UPDATER_DIALOG_CONTROLS,
    static_cast<int>(sizeof UPDATER_DIALOG_CONTROLS / sizeof UPDATER_DIALOG_CONTROLS[0])};

constexpr DialogTemplate ABOUT_DIALOG_TEMPLATE = {
    IDD_ABOUTBOX, 235, 72, DIALOG_FONT_FACE, DIALOG_FONT_POINTS, ABOUT_DIALOG_CONTROLS,
    static_cast<int>(sizeof ABOUT_DIALOG_CONTROLS / sizeof ABOUT_DIALOG_CONTROLS[0])};

constexpr DialogTemplate DESKTOP_UPDATER_DIALOG_TEMPLATE = {
    IDD_UPDATER_DIALOG, 239, 161 + FIRMWARE_BAND_CY, DIALOG_FONT_FACE, DIALOG_FONT_POINTS,
    DESKTOP_UPDATER_DIALOG_CONTROLS.data(), static_cast<int>(DESKTOP_UPDATER_DIALOG_CONTROLS.size())};

constexpr DialogTemplate DESKTOP_ABOUT_DIALOG_TEMPLATE = {
    IDD_ABOUTBOX, 235, DESKTOP_ABOUT_CY, DIALOG_FONT_FACE, DIALOG_FONT_POINTS,
    DESKTOP_ABOUT_DIALOG_CONTROLS.data(), static_cast<int>(DESKTOP_ABOUT_DIALOG_CONTROLS.size())};

constexpr DialogTemplate STOP_UPDATE_TEMPLATE = {
    IDD_STOP_UPDATE, 232, 109, DIALOG_FONT_FACE, DIALOG_FONT_POINTS, STOP_UPDATE_CONTROLS,
    static_cast<int>(sizeof STOP_UPDATE_CONTROLS / sizeof STOP_UPDATE_CONTROLS[0])};
