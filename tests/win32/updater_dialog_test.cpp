// The native dialog run modally on the simulated Korvex, driven from a
// second thread as a user would: what closing does before and during the
// flash write.
#include "app/desktop_dialog.h"
#include "app/device_list.h"
#include "app/firmware_choice.h"
#include "app/vantor_updator_dlg.h"
#include "platform/windows/wide_text.h"
#include "res/texts.h"
#include "win32/stop_update_dlg.h"
#include "win32/updater_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <shlobj.h>

namespace {

constexpr ULONGLONG BOUND_MS = 60000;

template <class Fn> bool WaitFor(Fn fnDone) {
  const ULONGLONG nEnd = GetTickCount64() + BOUND_MS;
  while (!fnDone()) {
    if (GetTickCount64() >= nEnd)
      return false;
    Sleep(10);
  }
  return true;
}

// A control's text, its line breaks as "\n".
std::string Text(HWND hWnd, int nId) {
  WCHAR szText[1024] = {};
  GetDlgItemTextW(hWnd, nId, szText, ARRAYSIZE(szText));
  std::string strText = Utf8FromWide(szText);
  std::erase(strText, '\r');
  return strText;
}

// A visible window that the dialog owns: the question.
HWND OwnedWindow(HWND hDlg) {
  struct CSearch {
    HWND hOwner;
    HWND hFound = nullptr;
  } search{hDlg};
  EnumThreadWindows(
      GetWindowThreadProcessId(hDlg, nullptr),
      [](HWND hWnd, LPARAM lParam) -> BOOL {
        auto* pSearch = reinterpret_cast<CSearch*>(lParam);
        if (GetWindow(hWnd, GW_OWNER) != pSearch->hOwner || !IsWindowVisible(hWnd))
          return TRUE;
        pSearch->hFound = hWnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.hFound;
}

// The question over the dialog, once it is up; nullptr when none came.
HWND WaitForQuestion(HWND hDlg) {
  HWND hQuestion = nullptr;
  WaitFor([&] { return (hQuestion = OwnedWindow(hDlg)) != nullptr; });
  return hQuestion;
}

struct CQuestion {
  std::string strText, strCaption, strContinue, strStop;
  int nDefaultId = 0;
};

CQuestion Read(HWND hQuestion) {
  CQuestion question;
  question.strText = Text(hQuestion, IDC_STOP_UPDATE_TEXT);
  WCHAR szCaption[256] = {};
  GetWindowTextW(hQuestion, szCaption, ARRAYSIZE(szCaption));
  question.strCaption = Utf8FromWide(szCaption);
  question.strContinue = Text(hQuestion, IDCANCEL);
  question.strStop = Text(hQuestion, IDC_STOP_UPDATE_STOP);
  question.nDefaultId = LOWORD(SendMessageW(hQuestion, DM_GETDEFID, 0, 0));
  return question;
}

// Each test's copy has a number of its own, so that its caption finds its
// window while the other tests run.
class CDialogRun {
public:
  CDialogRun(int nInstanceNo, const CKorvexSimOptions& options)
      : m_strCaption(L"Korvex System Ver 1.12 Updater (" + std::to_wstring(nInstanceNo) + L")"),
        m_sim(m_devices.AddSimulatedKorvex(nInstanceNo, options)),
        m_hub(m_devices.Driver(), m_dlg, nInstanceNo, Timing()) {
    m_dlg.Attach(&m_hub);
  }
  ~CDialogRun() { m_dlg.MarkGone(); }

  static UpdateTiming Timing() {
    UpdateTiming timing;
    timing.nPollPeriodMs = 5;
    timing.nBlockPauseMs = 0;
    return timing;
  }

  const std::wstring m_strCaption;
  CDeviceList m_devices;
  CKorvexSim& m_sim;
  CWin32UpdaterDialog m_dlg;
  CVantorUpdatorDlg m_hub;
};

// Runs the dialog on this thread while fnDrive drives it from another,
// given the dialog's window; the dialog must have ended when fnDrive returns.
template <class Fn> void RunDriven(CDialogRun& run, Fn fnDrive) {
  std::thread driver([&] {
    HWND hDlg = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (hDlg = FindWindowW(nullptr, run.m_strCaption.c_str())) != nullptr; }));
    fnDrive(hDlg);
    // Whatever failed, the dialog ends, so that the test does not hang.
    WaitFor([&] {
      if (!IsWindow(hDlg))
        return true;
      if (HWND hQuestion = OwnedWindow(hDlg))
        PostMessageW(hQuestion, WM_COMMAND, IDC_STOP_UPDATE_STOP, 0);
      else
        PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
      Sleep(100);
      return false;
    });
  });
  run.m_dlg.DoModal();
  driver.join();
}

void Execute(HWND hDlg) {
  PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDOK)));
}

} // namespace

TEST(Win32UpdaterDialog, ClosingBeforeTheEraseEndsAtOnce) {
  CKorvexSimOptions options;
  options.m_abSilent[SIM_MSG_IDENTITY] = true;
  CDialogRun run(8, options);
  bool bEnded = false;
  RunDriven(run, [&](HWND hDlg) {
    Execute(hDlg);
    ASSERT_TRUE(WaitFor([&] { return run.m_sim.Received().size() == 1; }));
    PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
    bEnded = WaitFor([&] { return !IsWindow(hDlg); });
  });
  EXPECT_TRUE(bEnded) << "no question";
  EXPECT_TRUE(run.m_hub.WaitForWorker(BOUND_MS));
}

// During the erase: Escape and the dialog's close box ask; the question's
// Continue (Escape) and its close box keep the update going, Stop ends it
// quietly.
TEST(Win32UpdaterDialog, ClosingDuringTheFlashWriteAsksFirst) {
  CKorvexSimOptions options;
  options.m_abSilent[SIM_MSG_ERASE] = true;
  CDialogRun run(9, options);
  CQuestion question;
  bool bKeptAfterContinue = false, bKeptAfterQuestionClosed = false, bEnded = false;
  RunDriven(run, [&](HWND hDlg) {
    Execute(hDlg);
    ASSERT_TRUE(WaitFor([&] { return Text(hDlg, IDC_STATUS) == TEXT_ERASING; }));

    PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0); // Exit, Escape
    HWND hQuestion = WaitForQuestion(hDlg);
    ASSERT_NE(hQuestion, nullptr);
    question = Read(hQuestion);
    PostMessageW(hQuestion, WM_COMMAND, IDCANCEL, 0); // Continue, Enter, Escape
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hQuestion); }));
    bKeptAfterContinue = IsWindow(hDlg) && run.m_hub.m_bRunning;

    PostMessageW(hDlg, WM_CLOSE, 0, 0); // the dialog's close box
    hQuestion = WaitForQuestion(hDlg);
    ASSERT_NE(hQuestion, nullptr);
    PostMessageW(hQuestion, WM_CLOSE, 0, 0); // the question's close box
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hQuestion); }));
    bKeptAfterQuestionClosed = IsWindow(hDlg) && run.m_hub.m_bRunning;

    PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
    hQuestion = WaitForQuestion(hDlg);
    ASSERT_NE(hQuestion, nullptr);
    PostMessageW(hQuestion, WM_COMMAND, IDC_STOP_UPDATE_STOP, 0);
    bEnded = WaitFor([&] { return !IsWindow(hDlg); });
  });
  EXPECT_EQ(question.strText, StopQuestionText(*run.m_hub.Firmware()));
  EXPECT_EQ(question.strCaption, Utf8FromWide(run.m_strCaption.c_str()));
  EXPECT_EQ(question.strContinue, TEXT_CONTINUE);
  EXPECT_EQ(question.strStop, TEXT_STOP);
  EXPECT_EQ(question.nDefaultId, IDCANCEL);
  EXPECT_TRUE(bKeptAfterContinue);
  EXPECT_TRUE(bKeptAfterQuestionClosed);
  EXPECT_TRUE(bEnded);
  EXPECT_TRUE(run.m_hub.WaitForWorker(BOUND_MS));
  EXPECT_EQ(run.m_sim.Received().size(), 2u);
}

// The update ends while the question is up: the question goes by itself,
// before the result shows, and the dialog stays open with the result: the
// completed update's status line, or the failure's box over the dialog and
// then the idle dialog.
TEST(Win32UpdaterDialog, QuestionWithdrawsWhenTheUpdateEnds) {
  for (const bool bCompletes : {true, false}) {
    SCOPED_TRACE(bCompletes ? "completes" : "fails");
    CKorvexSimOptions options;
    options.m_abSilent[SIM_MSG_ERASE] = true; // answered once the question is up
    CDialogRun run(bCompletes ? 10 : 11, options);
    bool bWithdrawn = false, bOpenAfter = false, bIdle = false, bDestroyed = false;
    std::string strStatus, strError;
    RunDriven(run, [&](HWND hDlg) {
      Execute(hDlg);
      ASSERT_TRUE(WaitFor([&] { return Text(hDlg, IDC_STATUS) == TEXT_ERASING; }));
      PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
      HWND hQuestion = WaitForQuestion(hDlg);
      ASSERT_NE(hQuestion, nullptr);
      // The device answers the erase: in its Version-up mode, or not.
      CKorvexSimOptions answering;
      answering.m_bVersionUpMode = bCompletes;
      run.m_sim.SetOptions(answering);
      const std::vector<uint8_t> erase = run.m_sim.Received().at(1);
      run.m_sim.Receive(erase.data(), erase.size());
      // Gone from the screen: the window itself may last until a failure's
      // box, run by the same batch of window calls, is closed.
      bWithdrawn = WaitFor([&] { return !IsWindowVisible(hQuestion); });
      if (bCompletes) {
        WaitFor([&] { return Text(hDlg, IDC_STATUS) == TEXT_UPDATE_COMPLETED; });
        strStatus = Text(hDlg, IDC_STATUS);
      } else {
        HWND hBox = WaitForQuestion(hDlg); // the error box, owned alike
        ASSERT_NE(hBox, nullptr);
        strError = Text(hBox, 0xFFFF); // a message box's text
        PostMessageW(hBox, WM_COMMAND, IDOK, 0);
        bIdle = WaitFor([&] { return IsWindowEnabled(GetDlgItem(hDlg, IDOK)) != FALSE; });
      }
      bOpenAfter = IsWindow(hDlg) && IsWindowVisible(hDlg) && !OwnedWindow(hDlg);
      bDestroyed = WaitFor([&] { return !IsWindow(hQuestion); });
    });
    EXPECT_TRUE(bWithdrawn);
    EXPECT_TRUE(bDestroyed);
    EXPECT_TRUE(bOpenAfter);
    if (bCompletes) {
      EXPECT_EQ(strStatus, TEXT_UPDATE_COMPLETED);
      EXPECT_TRUE(run.m_sim.IsFinished());
    } else {
      // The system's text, and under it what was left and what to do.
      CUpdateEvent failed;
      failed.cause = UpdateCause::NotUpdateMode;
      EXPECT_EQ(strError, std::string(TEXT_SET_VERSIONUP_MODE) + "\n\n" + FailureDetail(failed));
      EXPECT_TRUE(bIdle);
    }
    EXPECT_TRUE(run.m_hub.WaitForWorker(BOUND_MS));
  }
}

namespace {

// A file of the test's own in the temporary folder, removed with the object.
class CTempFile {
public:
  CTempFile(const char* pszName, const std::vector<uint8_t>& bytes) {
    WCHAR szFolder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, szFolder);
    m_strPath = Utf8FromWide(szFolder) + "korvex-dialog-" + std::to_string(GetCurrentProcessId()) +
                "-" + pszName;
    FILE* pFile = _wfopen(WideFromUtf8(m_strPath).c_str(), L"wb");
    std::fwrite(bytes.data(), 1, bytes.size(), pFile);
    std::fclose(pFile);
  }
  ~CTempFile() { DeleteFileW(WideFromUtf8(m_strPath).c_str()); }
  const std::string& Path() const { return m_strPath; }

private:
  std::string m_strPath;
};

// Drops the file on the dialog as the shell does: a DROPFILES block that the
// dialog frees.
void DropFile(HWND hDlg, const std::string& strPath) {
  const std::wstring strWide = WideFromUtf8(strPath);
  const size_t nBytes = sizeof(DROPFILES) + (strWide.size() + 2) * sizeof(WCHAR);
  HGLOBAL hDrop = GlobalAlloc(GHND, nBytes);
  auto* pFiles = static_cast<DROPFILES*>(GlobalLock(hDrop));
  pFiles->pFiles = sizeof(DROPFILES);
  pFiles->fWide = TRUE;
  std::copy(strWide.begin(), strWide.end(), reinterpret_cast<WCHAR*>(pFiles + 1));
  GlobalUnlock(hDrop);
  PostMessageW(hDlg, WM_DROPFILES, reinterpret_cast<WPARAM>(hDrop), 0);
}

} // namespace

// "Firmware file..." opens the system's file chooser; the file chosen is
// shown before Execute and is what Execute sends; a dropped file of another
// size is refused with what is wrong, and the file in use stays. Both come
// by names beyond the ANSI code page.
TEST(Win32UpdaterDialog, FirmwareFileIsChosenShownAndSent) {
  std::vector<uint8_t> bytes(IMAGE_SIZE);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 13 + i / 1000);
  const CTempFile good("ファーム-é.bin", bytes);
  const CTempFile wrong("短い.bin", std::vector<uint8_t>(1000, 1));
  CDialogRun run(12, CKorvexSimOptions());
  std::string strBuiltIn, strChosen, strCaption, strRefusal, strAfterRefusal, strStatus;
  RunDriven(run, [&](HWND hDlg) {
    strBuiltIn = Text(hDlg, IDC_FIRMWARE_INFO);
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDC_FIRMWARE_FILE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDC_FIRMWARE_FILE)));
    HWND hChooser = WaitForQuestion(hDlg); // owned by the dialog too
    ASSERT_NE(hChooser, nullptr);
    WCHAR szCaption[256] = {};
    GetWindowTextW(hChooser, szCaption, ARRAYSIZE(szCaption));
    strCaption = Utf8FromWide(szCaption);
    // The file name box of the chooser (cmb13), and Open.
    SetDlgItemTextW(hChooser, 0x47C, WideFromUtf8(good.Path()).c_str());
    PostMessageW(hChooser, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hChooser); }));
    WaitFor([&] { return Text(hDlg, IDC_FIRMWARE_INFO) != strBuiltIn; });
    strChosen = Text(hDlg, IDC_FIRMWARE_INFO);

    DropFile(hDlg, wrong.Path());
    HWND hBox = WaitForQuestion(hDlg);
    ASSERT_NE(hBox, nullptr);
    strRefusal = Text(hBox, 0xFFFF);
    PostMessageW(hBox, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hBox); }));
    strAfterRefusal = Text(hDlg, IDC_FIRMWARE_INFO);

    Execute(hDlg);
    WaitFor([&] { return Text(hDlg, IDC_STATUS) == TEXT_UPDATE_COMPLETED; });
    strStatus = Text(hDlg, IDC_STATUS);
  });
  SetProgramFirmware(nullptr);
  EXPECT_EQ(strBuiltIn, FirmwareInfoText(*CFirmwareImage::Embedded()));
  EXPECT_EQ(strCaption, TEXT_FIRMWARE_CHOOSER_CAPTION);
  const std::string strName = good.Path().substr(good.Path().find_last_of("\\/") + 1);
  EXPECT_EQ(strChosen,
            "Firmware file: " + strName + ", 327680 bytes\nSHA-256 " + run.m_hub.Firmware()->Sha256());
  EXPECT_EQ(strRefusal, "The firmware file \"" + wrong.Path() +
                            "\" is 1000 bytes; a firmware image is exactly 327680 bytes.");
  EXPECT_EQ(strAfterRefusal, strChosen);
  EXPECT_EQ(strStatus, TEXT_UPDATE_COMPLETED);
  EXPECT_TRUE(run.m_sim.Flash() == bytes);
}
