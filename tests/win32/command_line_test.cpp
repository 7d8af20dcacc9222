// The programs' command lines reach them in UTF-8: a firmware file under
// folders named beyond the ANSI code page is read by --firmware and named
// whole by --version, and --trace writes such a file. What korvex-update
// prints reaches a pipe as UTF-8 bytes and a console as its characters,
// whatever the console's code page.
#include "platform/windows/wide_text.h"
#include "protocol/firmware_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

namespace {

namespace fs = std::filesystem;

constexpr DWORD BOUND_MS = 60000;

std::string Utf8(const fs::path& path) { return Utf8FromWide(path.c_str()); }

struct CRun {
  DWORD nStatus = ~0u; // ~0u: it did not start or did not end
  std::string strOutput; // standard output and error
};

// A program of the build, by its path from this test program's folder.
fs::path ProgramPath(const char* pszFromTests) {
  WCHAR szSelf[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
  return (fs::path(szSelf).parent_path() / pszFromTests).make_preferred();
}

// The exit status of a process started, once it has ended; ~0u when it did
// not end within the bound (it is ended then).
DWORD AwaitExit(PROCESS_INFORMATION& process) {
  DWORD nStatus = ~0u;
  if (WaitForSingleObject(process.hProcess, BOUND_MS) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &nStatus);
  else
    TerminateProcess(process.hProcess, ~0u);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return nStatus;
}

// Runs a program of the build with the arguments.
CRun RunProgram(const char* pszFromTests, const std::wstring& strArguments) {
  const fs::path program = ProgramPath(pszFromTests);
  std::wstring strCommandLine = L"\"" + program.wstring() + L"\" " + strArguments;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE hRead = nullptr;
  HANDLE hWrite = nullptr;
  CRun run;
  // Room for all a run prints, so that the child never waits on the pipe.
  if (!CreatePipe(&hRead, &hWrite, &inherit, 1 << 16))
    return run;
  SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = hWrite;
  PROCESS_INFORMATION process = {};
  const bool bStarted = CreateProcessW(program.c_str(), strCommandLine.data(), nullptr, nullptr,
                                       TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                                       &process) != FALSE;
  CloseHandle(hWrite);
  if (bStarted) {
    run.nStatus = AwaitExit(process);
    char szBuffer[4096];
    DWORD nRead = 0;
    while (ReadFile(hRead, szBuffer, sizeof szBuffer, &nRead, nullptr) && nRead > 0)
      run.strOutput.append(szBuffer, nRead);
  }
  CloseHandle(hRead);
  return run;
}

// What a program printed on a console, as the console shows it.
struct CConsoleRun {
  bool bConsole = false; // a console could be made here
  DWORD nStatus = ~0u;
  std::wstring strShown; // the console's rows joined: a long line wraps into the next
};

// Runs a program of the build on a console of this test's own whose output
// code page is 437, which has no Cyrillic and spells UTF-8's bytes as other
// characters.
CConsoleRun RunOnConsole(const char* pszFromTests, const std::wstring& strArguments) {
  CConsoleRun run;
  const HANDLE ahSaved[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                            GetStdHandle(STD_ERROR_HANDLE)};
  FreeConsole();
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE hOut = INVALID_HANDLE_VALUE;
  HANDLE hIn = INVALID_HANDLE_VALUE;
  // Wine makes a console only where it has a display.
  if (AllocConsole() && SetConsoleOutputCP(437) && GetConsoleOutputCP() == 437) {
    hOut = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
    hIn = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, 0, nullptr);
  }
  run.bConsole = hOut != INVALID_HANDLE_VALUE && hIn != INVALID_HANDLE_VALUE;
  if (run.bConsole) {
    const fs::path program = ProgramPath(pszFromTests);
    std::wstring strCommandLine = L"\"" + program.wstring() + L"\" " + strArguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hIn;
    startup.hStdOutput = startup.hStdError = hOut;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(program.c_str(), strCommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process))
      run.nStatus = AwaitExit(process);
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (GetConsoleScreenBufferInfo(hOut, &info)) {
      std::wstring strCells(size_t(info.dwSize.X) * size_t(info.dwCursorPosition.Y + 1), L' ');
      DWORD nRead = 0;
      ReadConsoleOutputCharacterW(hOut, strCells.data(), DWORD(strCells.size()), COORD{0, 0},
                                  &nRead);
      run.strShown = strCells.substr(0, nRead);
    }
  }
  for (HANDLE h : {hOut, hIn})
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
  FreeConsole();
  SetStdHandle(STD_INPUT_HANDLE, ahSaved[0]);
  SetStdHandle(STD_OUTPUT_HANDLE, ahSaved[1]);
  SetStdHandle(STD_ERROR_HANDLE, ahSaved[2]);
  return run;
}

class CommandLine : public testing::Test {
protected:
  CommandLine() {
    m_root = fs::temp_directory_path() / (L"korvex-args-" + std::to_wstring(GetCurrentProcessId()));
    m_folder = m_root / L"é" / L"日本";
    fs::create_directories(m_folder);
  }
  ~CommandLine() override {
    std::error_code error;
    fs::remove_all(m_root, error);
  }

  fs::path m_root;
  fs::path m_folder;
};

} // namespace

TEST_F(CommandLine, FirmwareFileBeyondTheAnsiCodePage) {
  const fs::path file = m_folder / L"ファーム.bin";
  std::vector<char> bytes(IMAGE_SIZE);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 5 + i / 700);
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  for (const char* pszProgram : {KORVEX_UPDATE_FROM_TESTS, KORVEX_UPDATER_FROM_TESTS}) {
    const CRun run = RunProgram(pszProgram, L"--version --firmware \"" + file.wstring() + L"\"");
    EXPECT_EQ(run.nStatus, 0u) << pszProgram << ": " << run.strOutput;
    EXPECT_NE(run.strOutput.find("image: " + Utf8(file) + ", 327680 bytes, CRC-32 "),
              std::string::npos)
        << pszProgram << ": " << run.strOutput;
  }
}

TEST_F(CommandLine, TraceFileBeyondTheAnsiCodePage) {
  const fs::path trace = m_folder / L"トレース.txt";
  const CRun run = RunProgram(KORVEX_UPDATE_FROM_TESTS,
                              L"--simulate --identify --trace \"" + trace.wstring() + L"\"");
  EXPECT_EQ(run.nStatus, 0u) << run.strOutput;
  std::ifstream written(trace, std::ios::binary);
  const std::string strTrace((std::istreambuf_iterator<char>(written)),
                             std::istreambuf_iterator<char>());
  // The identity request, after the time it was sent at.
  EXPECT_NE(strTrace.find(" OUT F0 7E 00 06 01 F7\n"), std::string::npos) << strTrace;
}

// A firmware file's name beyond code page 437, through korvex-update's
// output writer (the refusal of a missing file) and through what it says
// before the writer starts (--version): UTF-8 bytes on a pipe, the same
// characters on a console of code page 437.
TEST_F(CommandLine, ConsoleShowsTheCharactersAndAPipeTakesUtf8) {
  const fs::path folder = m_root / L"Жé";
  fs::create_directories(folder);
  const fs::path image = folder / L"ПО.bin";
  std::ofstream(image, std::ios::binary).write(std::string(IMAGE_SIZE, '\x11').data(), IMAGE_SIZE);
  const fs::path missing = folder / L"нет.bin";
  const struct {
    std::wstring strArguments;
    DWORD nStatus;
    fs::path named;
  } cases[] = {
      {L"--firmware \"" + missing.wstring() + L"\" --yes", 13, missing},
      {L"--version --firmware \"" + image.wstring() + L"\"", 0, image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.named));
    const CRun piped = RunProgram(KORVEX_UPDATE_FROM_TESTS, c.strArguments);
    EXPECT_EQ(piped.nStatus, c.nStatus) << piped.strOutput;
    EXPECT_NE(piped.strOutput.find(Utf8(c.named)), std::string::npos) << piped.strOutput;
    const CConsoleRun shown = RunOnConsole(KORVEX_UPDATE_FROM_TESTS, c.strArguments);
    if (!shown.bConsole)
      GTEST_SKIP() << "no console can be made here";
    EXPECT_EQ(shown.nStatus, c.nStatus);
    EXPECT_NE(shown.strShown.find(c.named.wstring()), std::wstring::npos)
        << Utf8FromWide(shown.strShown.c_str());
  }
}
