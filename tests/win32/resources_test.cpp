// The executable's resources agree with the texts and dialog templates that
// every front end shares.
#include "platform/windows/wide_text.h"
#include "protocol/firmware_image.h"
#include "res/dialog_templates.h"
#include "res/texts.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>
#include <commctrl.h>

namespace {

// Checks what is linked into the running test executable, since every lookup but one uses the
// process's own module. LoadText turns a string resource into UTF-8 so that it compares directly
// with the shared text constants. The firmware tests find the image through the resource API and
// hold the program's own lookup and size check against it. The dialog test creates each template
// as a real hidden window and walks its children in step with the shared control table.
std::string LoadText(UINT nId) {
  WCHAR szText[512] = {};
  LoadStringW(GetModuleHandleW(nullptr), nId, szText, ARRAYSIZE(szText));
  return Utf8FromWide(szText);
}

TEST(Resources, StringTableHoldsTheTexts) {
  struct Case {
    UINT nId;
    const char* pszText;
  };
  for (const Case& c : {Case{IDS_ABOUTBOX, TEXT_ABOUTBOX}, Case{IDS_TIMEOUT1, TEXT_TIMEOUT1},
                        Case{IDS_ILLEGAL_DEVICE, TEXT_ILLEGAL_DEVICE},
                        Case{IDS_ERROR_CAPTION, TEXT_ERROR_CAPTION},
                        Case{IDS_DATA_TRANSMIT, TEXT_DATA_TRANSMIT}})
    EXPECT_EQ(LoadText(c.nId), c.pszText) << c.nId;
  EXPECT_EQ(LoadText(104), "");
}

TEST(Resources, ImageIsTheBinResourceOfImageSize) {
  HRSRC hInfo = FindResourceA(nullptr, MAKEINTRESOURCEA(129), "BIN");
  ASSERT_NE(hInfo, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, hInfo), IMAGE_SIZE);
  const uint8_t* pImage = LocateFirmwareImage();
  ASSERT_NE(pImage, nullptr);
  // LockResource returns a pointer into the mapped module, so equal pointers show that the image
  // is used in place and not copied.
  EXPECT_EQ(pImage, LockResource(LoadResource(nullptr, hInfo)));
}

TEST(Resources, ImageOfAnotherSizeIsRefusedWithItsSize) {
  std::string strError;
  EXPECT_TRUE(CheckFirmwareImage(strError)) << strError;
  // Loading as a data file maps the DLL for resource lookup without running any of its code.
  HMODULE hModule = LoadLibraryExA("korvex-wrong-image.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(hModule, nullptr);
  EXPECT_FALSE(CheckFirmwareImageOf(hModule, strError));
  EXPECT_EQ(strError, "The firmware image in this program is damaged: resource 129 holds 1000 "
                      "bytes, not 327680.");
  FreeLibrary(hModule);
}

// A dialog made from its resource template, hidden, with its controls.
class DialogTemplateTest : public testing::TestWithParam<const DialogTemplate*> {};

// TRUE for WM_INITDIALOG lets the system set the default focus; zero leaves every other message to
// the dialog manager.
INT_PTR CALLBACK QuietProc(HWND, UINT nMsg, WPARAM, LPARAM) { return nMsg == WM_INITDIALOG; }

TEST_P(DialogTemplateTest, ControlsMatchTheSharedTemplate) {
  const DialogTemplate& dlg = *GetParam();
  // Window classes of common controls must be registered first, or creating a dialog that uses one
  // fails.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  HWND hDlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dlg.nId), nullptr,
                                 QuietProc, 0);
  // A missing template is not excused: it falls through to the assertion and fails.
  if (!hDlg && GetLastError() != ERROR_RESOURCE_NAME_NOT_FOUND)
    GTEST_SKIP() << "no window can be made here (Wine without a display)";
  ASSERT_NE(hDlg, nullptr);
  // Dialog units of the dialog's own font, as the template gives them.
  RECT units = {0, 0, dlg.cx, dlg.cy};
  // Horizontal units are quarters and vertical ones eighths of the font's base units: at 6 by 13
  // pixels, 40 by 16 units become 60 by 26.
  MapDialogRect(hDlg, &units);
  RECT client;
  GetClientRect(hDlg, &client);
  EXPECT_EQ(client.right, units.right);
  EXPECT_EQ(client.bottom, units.bottom);
  HWND hChild = GetWindow(hDlg, GW_CHILD);
  // Children come in the order the template creates them, so index i names the same control on
  // both sides.
  for (int i = 0; i < dlg.nControls; ++i, hChild = GetWindow(hChild, GW_HWNDNEXT)) {
    const DialogControl& control = dlg.pControls[i];
    ASSERT_NE(hChild, nullptr) << i;
    // Through short, an ID reported as 65535 compares as -1.
    EXPECT_EQ(static_cast<int>(static_cast<short>(GetDlgCtrlID(hChild))), control.nId) << i;
    RECT expected = {control.x, control.y, control.x + control.cx, control.y + control.cy};
    MapDialogRect(hDlg, &expected);
    RECT actual;
    GetWindowRect(hChild, &actual);
    // The rectangle is converted from screen to client coordinates as two points, its corners.
    MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left) << i;
    EXPECT_EQ(actual.top, expected.top) << i;
    const LONG nStyle = GetWindowLongW(hChild, GWL_STYLE);
    EXPECT_EQ((nStyle & WS_TABSTOP) != 0, control.bTabStop) << i;
    if (control.pszText) {
      WCHAR szText[256] = {};
      GetWindowTextW(hChild, szText, ARRAYSIZE(szText));
      EXPECT_EQ(Utf8FromWide(szText), control.pszText) << i;
    }
  }
  EXPECT_EQ(hChild, nullptr) << "more controls than the shared template";
  DestroyWindow(hDlg);
}

// Test names come from the template IDs, which therefore must differ.
INSTANTIATE_TEST_SUITE_P(Each, DialogTemplateTest,
                         testing::Values(&DESKTOP_UPDATER_DIALOG_TEMPLATE,
                                         &DESKTOP_ABOUT_DIALOG_TEMPLATE, &STOP_UPDATE_TEMPLATE),
                         [](const auto& info) { return std::to_string(info.param->nId); });

} // namespace
