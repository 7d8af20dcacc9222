// The programs' command lines reach them in UTF-8: a firmware file under
// folders named beyond the ANSI code page is read by --firmware and named
// whole by --version, and --trace writes such a file.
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

// Runs a program of the build, by its path from this test program's folder,
// with the arguments.
CRun RunProgram(const char* pszFromTests, const std::wstring& strArguments) {
  WCHAR szSelf[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
  const fs::path program = (fs::path(szSelf).parent_path() / pszFromTests).make_preferred();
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
    if (WaitForSingleObject(process.hProcess, BOUND_MS) == WAIT_OBJECT_0)
      GetExitCodeProcess(process.hProcess, &run.nStatus);
    else
      TerminateProcess(process.hProcess, ~0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    char szBuffer[4096];
    DWORD nRead = 0;
    while (ReadFile(hRead, szBuffer, sizeof szBuffer, &nRead, nullptr) && nRead > 0)
      run.strOutput.append(szBuffer, nRead);
  }
  CloseHandle(hRead);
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
