// korvex-update as a program: against korvex-sim on a pseudo-terminal, and
// against its built-in simulated Korvex. Every exit status, with its text.
#include "app/firmware_choice.h"
#include "app/instance_name.h"
#include "platform/instance_lock.h"
#include "platform/posix/stream_midi.h"
#include "protocol/firmware_image.h"
#include "protocol/update_sequence.h"
#include "res/texts.h"
#include "tests/posix/posix_test_support.h"
#include "tests/support/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tools/korvex-update/exit_status.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BOUND_MS = 60000;
const std::string UPDATE = KORVEX_UPDATE_PATH;
const std::string SIM = KORVEX_SIM_PATH;

class CliTest : public ::testing::Test {
protected:
  // Each test numbers its copies in a lock folder of its own, so tests that
  // run at the same time (and the user's own copies) do not meet.
  std::vector<std::string> Environment() const { return {"XDG_RUNTIME_DIR=" + m_dir.Root()}; }

  // Starts korvex-sim with the options and returns its pty's path.
  std::string StartSim(const std::vector<std::string>& options) {
    m_pSim = std::make_unique<CSimProcess>(SIM, options);
    EXPECT_FALSE(m_pSim->Path().empty()) << m_pSim->Process().Err();
    return m_pSim->Path();
  }

  // Runs korvex-update to its end; its exit status.
  int Update(const std::vector<std::string>& args) {
    m_pUpdate = std::make_unique<CChildProcess>(UPDATE, args, Environment());
    return m_pUpdate->Wait(BOUND_MS);
  }
  const std::string& Out() const { return m_pUpdate->Out(); }

  // Reads the program's output until a line holds strText; false when none
  // did within the bound.
  static bool ReadUntilLine(CChildProcess& process, const std::string& strText) {
    std::string strLine;
    while (process.ReadLine(strLine, BOUND_MS))
      if (strLine.find(strText) != std::string::npos)
        return true;
    return false;
  }

  // Ends korvex-sim, which then writes its flash, and compares that with
  // the image.
  void ExpectTheSimFlashHoldsTheImage(const std::string& strFlash) {
    m_pSim->Process().Signal(SIGTERM);
    EXPECT_EQ(m_pSim->Process().Wait(BOUND_MS), 0);
    const std::string strWritten = ReadWholeFile(strFlash);
    ASSERT_EQ(strWritten.size(), IMAGE_SIZE);
    EXPECT_TRUE(std::equal(strWritten.begin(), strWritten.end(),
                           reinterpret_cast<const char*>(LocateFirmwareImage())));
  }
  const std::string& Err() const { return m_pUpdate->Err(); }

  CTempDir m_dir;
  std::unique_ptr<CSimProcess> m_pSim;
  std::unique_ptr<CChildProcess> m_pUpdate;
};

TEST_F(CliTest, FullUpdateOverAPtyWritesTheImage) {
  const std::string strFlash = m_dir.Path("flash.bin");
  const std::string strPty = StartSim({"--flash-out", strFlash});

  ASSERT_EQ(Update({"--list", "--port", strPty}), 0) << Err();
  EXPECT_NE(Out().find("MIDI IN"), std::string::npos);
  EXPECT_NE(Out().find("* "), std::string::npos) << "the path's entry is selected: " << Out();
  EXPECT_NE(Out().find(strPty), std::string::npos);

  ASSERT_EQ(Update({"--port", strPty}), 0) << Err();
  EXPECT_TRUE(Err().empty()) << Err();
  // Not a terminal: one plain line per status text, the last one the
  // completion.
  EXPECT_NE(Out().find(std::string(TEXT_ERASING) + "\n"), std::string::npos);
  EXPECT_NE(Out().find("Data transmit  322560 / 327680 \n"), std::string::npos);
  EXPECT_EQ(Out().substr(Out().size() - 26), std::string(TEXT_UPDATE_COMPLETED) + "\n");

  // korvex-sim writes its flash when the update has finished.
  ExpectTheSimFlashHoldsTheImage(strFlash);
}

using Names = std::vector<std::pair<std::string, std::string>>;

// Replaces each "{NAME}" in the arguments with its value.
std::vector<std::string> Expand(const std::vector<std::string>& args, const Names& names) {
  std::vector<std::string> expanded;
  for (std::string strArg : args) {
    for (const auto& [strName, strValue] : names) {
      for (size_t nAt = strArg.find(strName); nAt != std::string::npos;
           nAt = strArg.find(strName, nAt + strValue.size()))
        strArg.replace(nAt, strName.size(), strValue);
    }
    expanded.push_back(strArg);
  }
  return expanded;
}

// Waits until the file at strPath holds strText (a trace's line as a
// message starts to go out); false when it did not within the bound.
bool FileHolds(const std::string& strPath, const std::string& strText) {
  for (int i = 0; i < int(BOUND_MS / 10); ++i) {
    if (ReadWholeFile(strPath).find(strText) != std::string::npos)
      return true;
    usleep(10000);
  }
  return false;
}

std::vector<std::string> Lines(const std::string& strText) {
  std::vector<std::string> lines;
  std::istringstream stream(strText);
  for (std::string strLine; std::getline(stream, strLine);)
    lines.push_back(strLine);
  return lines;
}

// An error's first line on standard error: the text after the program's
// name.
std::string Said(const std::string& strText) { return "korvex-update: " + strText; }

// The first lines of standard error up to the first detail, as one line:
// a text wrapped as a paragraph, unwrapped.
std::string Paragraph(const std::string& strErr) {
  std::string strParagraph;
  for (const std::string& strLine : Lines(strErr)) {
    if (strLine.rfind("  ", 0) == 0)
      break;
    strParagraph += (strParagraph.empty() ? "" : " ") + strLine;
  }
  return strParagraph;
}

// A pty whose slave side cannot be opened yet: it was never unlocked.
class CLockedPty {
public:
  CLockedPty() {
    m_fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char szPath[256];
    if (m_fdMaster >= 0 && grantpt(m_fdMaster) == 0 &&
        ptsname_r(m_fdMaster, szPath, sizeof szPath) == 0)
      m_strSlave = szPath;
  }
  ~CLockedPty() {
    if (m_fdMaster >= 0)
      close(m_fdMaster);
  }
  int m_fdMaster = -1;
  std::string m_strSlave;
};

// Every way an update fails: the system's text first on stderr, then what,
// where, why and what next; the same as the JSON error event's fields, and
// the run's last line its result.
struct FailureCase {
  const char* pszName;
  std::vector<std::string> simOptions;
  std::vector<std::string> args;
  int nStatus;
  const char* pszText;
  std::vector<std::string> detailLines; // each somewhere on stderr after the text
  std::vector<std::string> jsonFields;  // each in the error event
};
// Failures name the case, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* pOut) { *pOut << c.pszName; }


class CliFailureTest : public CliTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailureTest, ReportsTextDetailsAndResult) {
  const FailureCase& c = GetParam();
  const CLockedPty locked;
  ASSERT_FALSE(locked.m_strSlave.empty());
  const Names names = {{"{PTY}", StartSim(c.simOptions)}, {"{LOCKED}", locked.m_strSlave}};
  std::vector<std::string> args = Expand(c.args, names);
  args.push_back("--json");
  ASSERT_EQ(Update(args), c.nStatus) << Err();

  const std::vector<std::string> errLines = Lines(Err());
  ASSERT_FALSE(errLines.empty());
  EXPECT_EQ(errLines[0], Said(c.pszText));
  for (const std::string& strLine : Expand(c.detailLines, names))
    EXPECT_NE(Err().find("\n  " + strLine + "\n"), std::string::npos) << strLine << "\n" << Err();

  const std::vector<std::string> outLines = Lines(Out());
  ASSERT_GE(outLines.size(), 2u) << Out();
  const std::string strCodeText = "\"code\":" + std::to_string(c.nStatus) + ",\"text\":\"" + c.pszText + "\"";
  const std::string& strError = outLines[outLines.size() - 2];
  EXPECT_EQ(strError.rfind("{\"event\":\"error\"," + strCodeText, 0), 0u) << strError;
  for (const std::string& strField : Expand(c.jsonFields, names))
    EXPECT_NE(strError.find(strField), std::string::npos) << strField << "\n" << strError;
  EXPECT_EQ(outLines.back().rfind("{\"event\":\"result\"," + strCodeText, 0), 0u) << outLines.back();
}

// Paced, the device's replies are read only at the 50 ms tick, each at a
// later tick than the one before: 39 replies span 38 periods of the tick's
// grid, however fast the device answers (about 8 periods unpaced). The
// ticks keep to their grid, so a tick that a loaded machine runs late
// shortens the wait for the next one: the bound leaves that lateness room.
TEST_F(CliTest, PacedUpdateReadsTheRepliesOnlyAtTheTick) {
  ASSERT_EQ(Update({"--simulate", "--paced", "--json"}), 0) << Err();
  const std::string strResult = Lines(Out()).back();
  const size_t nAt = strResult.find("\"seconds\":");
  ASSERT_NE(nAt, std::string::npos) << strResult;
  EXPECT_GE(std::stod(strResult.substr(nAt + 10)), 30 * UpdateTiming().nPollPeriodMs / 1000.0);
}

const std::vector<std::string> ON_PTY = {"--port", "{PTY}", "--time-limit", "1500"};

std::vector<std::string> OnPty(std::vector<std::string> more) {
  more.insert(more.begin(), ON_PTY.begin(), ON_PTY.end());
  return more;
}

const FailureCase FAILURE_CASES[] = {
    {"CannotOpenIn", {}, {"--in", "{LOCKED}", "--out", "{PTY}"}, 3, TEXT_CANT_OPEN_MIDI_IN,
     {"MIDI IN: 0 \"{LOCKED}\"", "reason: Input/output error",
      "next: korvex-update --list shows the ports; name them with --in and --out, or --port PATH"},
     {"\"in\":{\"id\":0,\"name\":\"{LOCKED}\",\"system\":\"{LOCKED}\"}",
      "\"reason\":\"Input/output error\""}},
    {"CannotOpenOut", {}, {"--in", "{PTY}", "--out", "{LOCKED}"}, 3, TEXT_CANT_OPEN_MIDI_OUT,
     {"MIDI OUT: 1 \"{LOCKED}\"", "reason: Input/output error"}, {"\"out\":{\"id\":1,"}},
    {"NothingCameBack", {"--silent", "identity"}, ON_PTY, 4, TEXT_TIMEOUT1,
     {"MIDI IN: 0 \"{PTY}\"", "MIDI OUT: 0 \"{PTY}\"", "nothing came back from {PTY} in 1.5 s"},
     {"\"detail\":\"nothing came back from {PTY} in 1.5 s\"", "\"next\":"}},
    {"BlockNotAnswered", {"--silent", "block"}, ON_PTY, 4, TEXT_TIMEOUT2,
     {"block: 1 of 36 at 0xA0000", "no reply to the block came back in 1.5 s",
      "next: the Korvex's flash is partly written and the device stays in Version-up mode: run "
      "the update again"},
     {"\"block\":1,\"address\":655360"}},
    {"EraseBounded", {"--silent", "erase"}, OnPty({"--erase-time-limit", "300"}), 4, TEXT_TIMEOUT2,
     {"no reply to the erase came back in 0.3 s"}, {"\"detail\":\"no reply to the erase"}},
    {"IllegalDevice", {"--model", "54"}, ON_PTY, 5, TEXT_ILLEGAL_DEVICE,
     {"the device reports model code 0x54; this updater accepts 0x53"}, {"\"model\":84"}},
    {"NotInVersionUpMode", {"--not-update-mode"}, ON_PTY, 6, TEXT_SET_VERSIONUP_MODE,
     {"status: 11, the device's answer to the erase",
      "next: put the Korvex in Version-up mode and run the update again"},
     {"\"status\":11"}},
    {"BlockRefused", {"--refuse-block", "4:7", "--refuse-status", "5"}, ON_PTY, 7,
     TEXT_TRANSFER_ERROR,
     {"block: 4 of 36 at 0xA6C00, refused 7 times", "status: 5, the device's answer to the block"},
     {"\"block\":4,\"address\":683008,\"sends\":7,\"status\":5"}},
    // Every block was taken: the texts say so, not that the flash is partly
    // written.
    {"FinishRefused", {"--finish-status", "1"}, ON_PTY, 7, TEXT_TRANSFER_ERROR,
     {"all 36 blocks were written and acknowledged, but the Korvex did not confirm the finish",
      "status: 1, the device's answer to the finish message",
      "next: run the update again: only a confirmed finish completes it"},
     {"\"status\":1", "\"next\":\"run the update again: only a confirmed finish completes it\""}},
    {"FinishNotAnswered", {"--silent", "finish"}, ON_PTY, 7, TEXT_TRANSFER_ERROR,
     {"all 36 blocks were written and acknowledged, but the Korvex did not confirm the finish",
      "no reply to the finish message came back in 1.5 s",
      "next: run the update again: only a confirmed finish completes it"},
     {"\"device\":\"all 36 blocks were written and acknowledged"}},
};

INSTANTIATE_TEST_SUITE_P(Faults, CliFailureTest, ::testing::ValuesIn(FAILURE_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The option forms of both programs: short and long, "=value" and "value",
// and what is refused.
struct OptionCase {
  const char* pszName;
  const std::string* pProgram;
  std::vector<std::string> args;
  int nStatus;
  const char* pszOut; // in standard output, or nullptr
  const char* pszErr; // in standard error, or nullptr
};
// Failures name the case, not its bytes.
void PrintTo(const OptionCase& c, std::ostream* pOut) { *pOut << c.pszName; }


class CliOptionTest : public CliTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(CliOptionTest, TakesOrRefusesTheForm) {
  const OptionCase& c = GetParam();
  const std::string strPty = StartSim({});
  m_pUpdate = std::make_unique<CChildProcess>(*c.pProgram, Expand(c.args, {{"{PTY}", strPty}}), Environment());
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), c.nStatus) << Out() << Err();
  if (c.pszOut) {
    EXPECT_NE(Out().find(c.pszOut), std::string::npos) << Out();
  }
  if (c.pszErr) {
    EXPECT_NE(Err().find(c.pszErr), std::string::npos) << Err();
  }
  // Only wrong usage points to --help.
  EXPECT_EQ(Err().find("Try '") != std::string::npos, c.nStatus == 2) << Err();
}

const OptionCase OPTION_CASES[] = {
    {"ShortHelp", &UPDATE, {"-h"}, 0, "Exit status:", nullptr},
    {"ShortVersion", &UPDATE, {"-V"}, 0, "firmware: Korvex System Ver 1.12", nullptr},
    {"ShortList", &UPDATE, {"-l", "--simulate"}, 0, "* 0 \"USB Audio Device\" (simulated)", nullptr},
    {"ShortPort", &UPDATE, {"-p", "{PTY}", "--identify"}, 0, "model code: 0x53", nullptr},
    {"ShortPortJoined", &UPDATE, {"-p{PTY}", "--identify"}, 0, "model code: 0x53", nullptr},
    {"LongEquals", &UPDATE, {"--port={PTY}", "--identify", "--time-limit=5000"}, 0, "model code: 0x53", nullptr},
    {"ShortCluster", &UPDATE, {"-yqt", "5000", "--simulate"}, 0, nullptr, nullptr},
    {"TraceToStdout", &UPDATE, {"--trace", "-", "-p", "{PTY}", "--identify"}, 0,
     " OUT F0 7E 00 06 01 F7\n", nullptr},
    {"StrayArgument", &UPDATE, {"--list", "ports"}, 2, nullptr, "unexpected argument ports"},
    {"UnknownOption", &UPDATE, {"--frobnicate"}, 2, nullptr, "unknown option --frobnicate"},
    {"MissingValue", &UPDATE, {"--in"}, 2, nullptr, "--in needs a value"},
    {"FlagWithValue", &UPDATE, {"--list=yes"}, 2, nullptr, "--list takes no value"},
    {"GivenTwice", &UPDATE, {"--port", "{PTY}", "-p", "{PTY}"}, 2, nullptr, "--port is given twice"},
    {"SimulateWithPort", &UPDATE, {"--simulate", "--port", "{PTY}"}, 2, nullptr,
     "--simulate and --port exclude each other"},
    {"PortWithIn", &UPDATE, {"--in", "{PTY}", "--port", "{PTY}"}, 2, nullptr, "exclude each other"},
    {"JsonWithTraceToStdout", &UPDATE, {"--json", "--trace", "-", "--simulate"}, 2, nullptr,
     "exclude each other"},
    {"BadTimeLimit", &UPDATE, {"--time-limit", "soon"}, 2, nullptr,
     "--time-limit takes a number of milliseconds, not soon"},
    {"BadEraseTimeLimit", &UPDATE, {"--erase-time-limit=-1"}, 2, nullptr,
     "--erase-time-limit takes a number"},
    {"NoSuchPort", &UPDATE, {"--in", "no such port name", "--simulate"}, 2, nullptr,
     "--in: no such port: no such port name"},
    // An ALSA port for both, as amidi -p takes it; the error names -p's option.
    {"NoSuchSystemName", &UPDATE, {"-p", "hw:9,0,0", "--identify"}, 2, nullptr,
     "--port: no such port: hw:9,0,0"},
    // A path is said to be no device before anything else is said of it.
    // A device unplugged: its port cannot be opened.
    {"NoSuchDevice", &UPDATE, {"--port", "/nonexistent/midi"}, 3, nullptr,
     "korvex-update: --port: no such device: /nonexistent/midi\n"},
    {"FolderIsNoDevice", &UPDATE, {"--in", "/tmp", "--out", "{PTY}"}, 2, nullptr,
     "--in: /tmp is a folder, not a MIDI device"},
    {"FileIsNoDevice", &UPDATE, {"--in", "{PTY}", "--out", "/etc/passwd"}, 2, nullptr,
     "--out: /etc/passwd is a regular file, not a MIDI device"},
    {"SimVersion", &SIM, {"--version"}, 0, "korvex-sim ", nullptr},
    {"SimHelp", &SIM, {"-h"}, 0, "--refuse-block", nullptr},
    {"SimStray", &SIM, {"stray"}, 2, nullptr, "unexpected argument stray"},
    {"SimMissingValue", &SIM, {"--model"}, 2, nullptr, "--model needs a value"},
    {"SimBadValue", &SIM, {"--model=zz"}, 2, nullptr, "--model needs a valid value"},
};

INSTANTIATE_TEST_SUITE_P(Forms, CliOptionTest, ::testing::ValuesIn(OPTION_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CliTest, AllInstanceNumbersTaken) {
  // This test holds all 20 locks in the folder the program will look in.
  setenv("XDG_RUNTIME_DIR", m_dir.Root().c_str(), 1);
  std::vector<std::unique_ptr<CInstanceLock>> locks;
  for (int n = 1; n <= MAX_INSTANCES; ++n) {
    locks.push_back(std::make_unique<CInstanceLock>());
    ASSERT_TRUE(locks.back()->TryLock(InstanceName(n)));
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(Update({"--simulate"}), 8);
  EXPECT_EQ(Err(), Said("It is forbidden to launch more than 20 instance of this application.\n"));
  // Listing needs no number: it still works, and preselects nothing.
  const std::string strPty = StartSim({});
  EXPECT_EQ(Update({"--list", "--port", strPty}), 0) << Err();
  EXPECT_NE(Out().find("    0 \"" + strPty + "\"\n"), std::string::npos) << Out();
  EXPECT_NE(Out().find("no port is preselected"), std::string::npos) << Out();
  // One number free again: the copy takes it, and preselects that copy's
  // port name.
  locks[6].reset();
  EXPECT_EQ(Update({"--simulate", "--list"}), 0) << Err();
  EXPECT_NE(Out().find("* 0 \"USB Audio Device (7)\" (simulated)"), std::string::npos) << Out();
}

TEST_F(CliTest, PlaceholderBuildSendsNothingToAPathThatMayBeADevice) {
  if (!ProgramFirmware()->IsPlaceholder())
    GTEST_SKIP() << "this build carries a real image";
  const std::string strPty = StartSim({});
  const std::string strTrace = m_dir.Path("trace.txt");
  for (const std::vector<std::string>& ports :
       {std::vector<std::string>{"--port", "/dev/null"},
        {"--in", strPty, "--out", "/dev/null"},
        {"--in", "/dev/null", "--out", strPty}}) {
    std::vector<std::string> args = ports;
    args.insert(args.end(), {"--trace", strTrace});
    EXPECT_EQ(Update(args), 9) << ports[1];
    // The refusal is a paragraph, wrapped for a terminal.
    EXPECT_EQ(Paragraph(Err()), Said(TEXT_PLACEHOLDER_IMAGE));
    for (const std::string& strLine : Lines(Err()))
      EXPECT_LE(strLine.size(), 80u) << strLine;
    EXPECT_EQ(ReadWholeFile(strTrace), "") << "nothing is sent";
  }
}

// A second updater on a port that an update holds is refused at once, in
// either direction, whatever its environment, and the first one's update
// goes on undisturbed; the hold ends with its holder, however it ends.
TEST_F(CliTest, OneUpdaterPerPort) {
  const std::string strFlash = m_dir.Path("flash.bin");
  const std::string strPty = StartSim({"--delay", "block:100", "--flash-out", strFlash});
  CSimProcess other(SIM, {});
  ASSERT_FALSE(other.Path().empty());
  CChildProcess first(UPDATE, {"--port", strPty}, Environment());
  ASSERT_TRUE(ReadUntilLine(first, "Data transmit")) << first.Out() << first.Err();

  // Another user's environment: another runtime folder, temp folder, home.
  const CTempDir elsewhere;
  const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + elsewhere.Root(),
                                                "TMPDIR=" + elsewhere.Root(),
                                                "HOME=" + elsewhere.Root()};
  CChildProcess second(UPDATE, {"--port", strPty}, environment);
  EXPECT_EQ(second.Wait(BOUND_MS), 3);
  EXPECT_EQ(Lines(second.Err()).at(0), Said(TEXT_CANT_OPEN_MIDI_IN));
  // The holder is named: its pid and program, from the lock file.
  const std::string strHolder = "held by korvex-update, pid " + std::to_string(first.Pid());
  EXPECT_NE(second.Err().find("\n  another program holds the port " + strPty + " (" + strHolder +
                              ")\n"),
            std::string::npos)
      << second.Err();
  CChildProcess third(UPDATE, {"--in", other.Path(), "--out", strPty}, environment);
  EXPECT_EQ(third.Wait(BOUND_MS), 3);
  EXPECT_EQ(Lines(third.Err()).at(0), Said(TEXT_CANT_OPEN_MIDI_OUT));
  EXPECT_NE(third.Err().find("\n  another program holds the port " + strPty + " (" + strHolder +
                             ")\n"),
            std::string::npos)
      << third.Err();

  EXPECT_EQ(first.Wait(BOUND_MS), 0) << first.Err();
  ExpectTheSimFlashHoldsTheImage(strFlash);

  // A holder killed in the middle of an update leaves the port free.
  const std::string strSlow = StartSim({"--silent", "erase"});
  CChildProcess killed(UPDATE, {"--port", strSlow, "--json"}, Environment());
  ASSERT_TRUE(ReadUntilLine(killed, TEXT_ERASING)) << killed.Out() << killed.Err();
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Wait(BOUND_MS), 128 + SIGKILL);
  EXPECT_EQ(Update({"--identify", "--port", strSlow}), 0) << Err();
}

// A fifo that another user planted at a port's lock path in the shared
// folder: the updater neither waits on it nor takes it for a lock, and says
// which file is in the way and whose it is.
// The lock file of the port at strPath, in the folder that every user shares.
std::string PortLockPath(const std::string& strPath) {
  struct stat info = {};
  EXPECT_EQ(stat(strPath.c_str(), &info), 0);
  struct stat folder;
  return std::string(stat("/run/lock", &folder) == 0 && folder.st_uid == 0 ? "/run/lock"
                                                                           : "/tmp") +
         "/korvex-port-" + std::to_string(major(info.st_rdev)) + "-" +
         std::to_string(minor(info.st_rdev)) + ".lock";
}

TEST_F(CliTest, FifoAtTheLockPathIsRefusedAtOnce) {
  const std::string strPty = StartSim({});
  const std::string strLock = PortLockPath(strPty);
  remove(strLock.c_str());
  ASSERT_EQ(mkfifo(strLock.c_str(), 0666), 0);
  EXPECT_EQ(Update({"--identify", "--port", strPty}), 3);
  remove(strLock.c_str());
  EXPECT_EQ(Lines(Err()).at(0), Said(TEXT_CANT_OPEN_MIDI_IN));
  EXPECT_NE(Err().find("\n  reason: the lock file " + strLock + " is not a regular file (it "
                       "belongs to user " + std::to_string(geteuid()) + "): remove it\n"),
            std::string::npos)
      << Err();
}

// A record planted in a lock file by its owner, naming a process that is
// not the owner's (pid 1), names no holder: it cannot be trusted.
TEST_F(CliTest, LockRecordOfAnotherUsersProcessIsNotBelieved) {
  const std::string strPty = StartSim({});
  const std::string strLock = PortLockPath(strPty);
  remove(strLock.c_str());
  std::ofstream(strLock) << "1 systemd\n";
  // Root's own file would name root's pid 1 rightly: the file is another
  // user's then.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(strLock.c_str(), 65534, 65534), 0);
  }
  const int fd = open(strLock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Update({"--identify", "--port", strPty}), 3);
  close(fd);
  remove(strLock.c_str());
  EXPECT_EQ(Lines(Err()).at(0), Said(TEXT_CANT_OPEN_MIDI_IN));
  EXPECT_EQ(Err().find("systemd"), std::string::npos) << Err();
  EXPECT_NE(Err().find("(the record in the lock file " + strLock + " cannot be trusted: its pid 1 "
                       "is no process of the file's owner, user "),
            std::string::npos)
      << Err();
}

// Two spellings of one device are one port: listed once, and an update on
// them holds it once.
TEST_F(CliTest, OneDeviceByTwoSpellingsIsOnePort) {
  const std::string strPty = StartSim({});
  const std::string strOther = "/dev/.." + strPty;
  ASSERT_EQ(Update({"--list", "--in", strOther, "--out", strPty}), 0) << Err();
  EXPECT_EQ(Out(), "MIDI IN\n  * 0 \"" + strOther + "\"\nMIDI OUT\n  * 0 \"" + strOther + "\"\n");
  EXPECT_EQ(Update({"--identify", "--in", strPty, "--out", strOther}), 0) << Err();
}

// A lock file in the instance-lock folder that is a link spoils its own
// number only: the copy takes the next and says which file is wrong.
TEST_F(CliTest, LinkAtAnInstanceLockIsPassedOver) {
  setenv("XDG_RUNTIME_DIR", m_dir.Root().c_str(), 1);
  {
    CInstanceLock lock;
    ASSERT_TRUE(lock.TryLock(InstanceName(1)));
  }
  unsetenv("XDG_RUNTIME_DIR");
  std::string strLock;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.Root()))
    strLock = entry.path().string();
  ASSERT_EQ(remove(strLock.c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", strLock.c_str()), 0);
  EXPECT_EQ(Update({"--simulate", "--list"}), 0) << Err();
  EXPECT_NE(Out().find("* 0 \"USB Audio Device (2)\" (simulated)"), std::string::npos) << Out();
  EXPECT_EQ(Err(), "korvex-update: instance number 1 skipped: the lock file " + strLock +
                       " is a symbolic link: remove it\n");
}

// Names that hold control characters, quotes or bytes that are not UTF-8:
// plain output shows them escaped, and every JSON line is UTF-8 with the
// path's exact bytes beside it.
TEST_F(CliTest, NamesAreShownEscapedAndJsonStaysUtf8) {
  const std::string strPty = StartSim({"--silent", "identity"});
  const std::string strMoving = m_dir.Path("esc\x1b[2J\"name\"\nnext\xc2\x9b");
  const std::string strBad = m_dir.Path("bad\xffone");
  for (const std::string& strLink : {strMoving, strBad})
    ASSERT_EQ(symlink(strPty.c_str(), strLink.c_str()), 0);

  const std::string strShown = m_dir.Path("esc\\x1b[2J\\\"name\\\"\\nnext\\u009b");
  EXPECT_EQ(Update({"--port", strMoving, "--time-limit", "100"}), 4);
  EXPECT_NE(Err().find("\n  MIDI IN: 0 \"" + strShown + "\"\n"), std::string::npos) << Err();
  EXPECT_NE(Err().find("\n  nothing came back from " + strShown + " in 0.1 s\n"),
            std::string::npos)
      << Err();
  EXPECT_EQ(Err().find('\x1b'), std::string::npos) << Err();

  EXPECT_EQ(Update({"--port", strBad, "--time-limit", "100", "--json"}), 4);
  EXPECT_NE(Out().find("\"name\":\"" + m_dir.Path("bad\xEF\xBF\xBDone") + "\",\"name_bytes\":\""),
            std::string::npos)
      << Out();
  std::string strHex;
  for (const unsigned char ch : strBad) {
    char szByte[4];
    std::snprintf(szByte, sizeof szByte, "%02X", ch);
    strHex += (strHex.empty() ? "" : " ") + std::string(szByte);
  }
  EXPECT_NE(Out().find("\"system_bytes\":\"" + strHex + "\""), std::string::npos) << Out();
  // The system's own decoder as the judge.
  const std::string strJson = m_dir.Path("out.json");
  std::ofstream(strJson) << Out();
  CChildProcess iconv("/usr/bin/iconv", {"-f", "UTF-8", "-t", "UTF-8", strJson});
  EXPECT_EQ(iconv.Wait(BOUND_MS), 0) << iconv.Err() << Out();
}

// Standard descriptors closed at start are no numbers for the program's
// own: output that cannot be written is told as lost, not sent elsewhere.
TEST_F(CliTest, ClosedStandardOutputIsToldAsLost) {
  m_pUpdate = std::make_unique<CChildProcess>(
      "/bin/bash",
      std::vector<std::string>{"-c", "exec \"$0\" --simulate --identify <&- >&-", UPDATE},
      Environment());
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), EXIT_OUTPUT_LOST) << Err();
  // An identification updates nothing: no word of an update going on.
  EXPECT_NE(Err().find("korvex-update: the output was cut off\n"), std::string::npos) << Err();
  EXPECT_EQ(Err().find("went on"), std::string::npos) << Err();
}

// An update stopped while the device's answer to a block is on its way, and
// started again at once: that answer reaches the new update while it
// identifies the device (or waits on the line when it opens), and must not
// be taken for the identity reply.
TEST_F(CliTest, AnswerToAStoppedUpdateIsNotTakenByTheNext) {
  // The answer to the block comes once the stopped copy has gone, well
  // before the answer to the next identity request.
  const std::string strPty = StartSim({"--delay", "block:500", "--delay", "identity:1000"});
  CChildProcess stopped(UPDATE, {"--port", strPty}, Environment());
  ASSERT_TRUE(ReadUntilLine(stopped, "Data transmit")) << stopped.Out() << stopped.Err();
  stopped.Signal(SIGTERM);
  EXPECT_EQ(stopped.Wait(BOUND_MS), 143) << stopped.Err();
  const std::string strTrace = m_dir.Path("trace.txt");
  CChildProcess next(UPDATE, {"--port", strPty, "--trace", strTrace}, Environment());
  EXPECT_TRUE(ReadUntilLine(next, "Data transmit")) << next.Out() << next.Err();
  next.Signal(SIGTERM);
  next.Wait(BOUND_MS);
  EXPECT_EQ(next.Err().find(TEXT_ILLEGAL_DEVICE), std::string::npos) << next.Err();
  // Nor for the erase's acknowledgement: the first block goes out only
  // after the device has answered the erase.
  std::istringstream trace(ReadWholeFile(strTrace));
  std::vector<std::string> lines;
  for (std::string strLine; std::getline(trace, strLine);)
    lines.push_back(strLine.substr(strLine.find(' ') + 1));
  const auto itErase = std::find(lines.begin(), lines.end(), "OUT F0 52 00 53 01 F7");
  ASSERT_NE(itErase, lines.end()) << ReadWholeFile(strTrace);
  ASSERT_NE(itErase + 1, lines.end());
  EXPECT_EQ(itErase[1], "IN F0 52 00 53 00 00 F7") << ReadWholeFile(strTrace);
}

TEST_F(CliTest, VersionShowsTheSha256OfTheEmbeddedBytes) {
  const std::string strImage = m_dir.Path("embedded.bin");
  std::ofstream(strImage, std::ios::binary)
      .write(reinterpret_cast<const char*>(LocateFirmwareImage()), IMAGE_SIZE);
  CChildProcess sha256sum("/usr/bin/sha256sum", {strImage});
  ASSERT_EQ(sha256sum.Wait(BOUND_MS), 0) << sha256sum.Err();
  const std::string strSha256 = sha256sum.Out().substr(0, 64);
  ASSERT_EQ(Update({"--version"}), 0) << Err();
  EXPECT_NE(Out().find(std::string("image: ") + ProgramFirmware()->Name() + ", CRC-32 "),
            std::string::npos)
      << Out();
  EXPECT_NE(Out().find(", SHA-256 " + strSha256 + "\n"), std::string::npos) << Out();
}

// Another user made the temp directory's lock folder first: the copy goes
// on with a folder of the user's own; with none, it says which and why.
TEST_F(CliTest, LockFolderThatCannotBeUsed) {
  const std::string strTaken = m_dir.Path("korvex-updater-" + std::to_string(geteuid()));
  ASSERT_EQ(mkdir(strTaken.c_str(), 0777), 0);
  ASSERT_EQ(chmod(strTaken.c_str(), 0777), 0);
  const std::string strCache = m_dir.Path("cache");
  auto Run = [&](const std::vector<std::string>& args) {
    m_pUpdate = std::make_unique<CChildProcess>(
        UPDATE, args,
        std::vector<std::string>{"XDG_RUNTIME_DIR=", "TMPDIR=" + m_dir.Root(),
                                 "XDG_CACHE_HOME=" + strCache});
    return m_pUpdate->Wait(BOUND_MS);
  };
  EXPECT_EQ(Run({"--simulate", "--list"}), 0) << Err();
  EXPECT_NE(Out().find("* 0 \"USB Audio Device\" (simulated)"), std::string::npos) << Out();

  std::filesystem::remove_all(strCache);
  std::ofstream(strCache) << "a file where the cache folder belongs\n";
  EXPECT_EQ(Run({"--simulate"}), 11);
  EXPECT_EQ(Lines(Err()).at(0), Said("No folder can keep the instance locks: " + strTaken +
                                         ": others may use it (mode 0777); " + strCache +
                                         "/korvex-updater: " + std::strerror(ENOTDIR)));
}

// A terminal given as the port keeps its own settings once the program has
// ended, whichever way it ends.
TEST_F(CliTest, TerminalIsGivenBackOnEveryWayOut) {
  CPtyPair pty;
  ASSERT_FALSE(pty.m_strSlave.empty());
  termios found;
  ASSERT_EQ(tcgetattr(pty.m_fdSlave, &found), 0);
  found.c_lflag |= ECHO | ICANON | ISIG;
  found.c_oflag |= OPOST;
  found.c_iflag |= ICRNL;
  ASSERT_EQ(tcsetattr(pty.m_fdSlave, TCSANOW, &found), 0);
  auto Flags = [&] {
    termios mode{};
    tcgetattr(pty.m_fdSlave, &mode);
    return std::vector<tcflag_t>{mode.c_iflag, mode.c_oflag, mode.c_cflag, mode.c_lflag};
  };
  const std::vector<tcflag_t> foundFlags = Flags();

  // Nobody answers: a time-out.
  EXPECT_EQ(Update({"--port", pty.m_strSlave, "--time-limit", "300"}), 4) << Err();
  EXPECT_EQ(Flags(), foundFlags);

  // Interrupted while it waits for the device: once the terminal is in raw
  // mode, the port is open.
  m_pUpdate = std::make_unique<CChildProcess>(UPDATE, std::vector<std::string>{"--port", pty.m_strSlave},
                                              Environment());
  bool bRaw = false;
  for (int i = 0; i < 2000 && !bRaw; ++i) {
    bRaw = !(Flags()[3] & ICANON);
    if (!bRaw)
      usleep(10000);
  }
  ASSERT_TRUE(bRaw) << "the port was never opened";
  m_pUpdate->Signal(SIGTERM);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 143) << Err();
  EXPECT_EQ(Flags(), foundFlags);
}

// The device goes away in the middle of a step: the run ends at once with
// the time-out status, in the erase (which waits without a limit) too.
TEST_F(CliTest, PortThatGoesAwayEndsTheRunAtOnce) {
  const std::string strPartly = "  next: connect it and switch it on; the Korvex's flash is partly "
                                "written and the device stays in Version-up mode: run the update "
                                "again\n";
  const struct {
    const char* pszSilent;
    const char* pszLineOfTheStep;
    std::string strLeft; // what the report says the device holds
  } STEPS[] = {
      {"erase", TEXT_ERASING, strPartly},
      {"block", "Data transmit", strPartly},
      // Every block was taken: the finish is what is missing.
      {"finish", "\"position\":327680",
       "  all 36 blocks were written and acknowledged, but the Korvex did not confirm the finish\n"
       "  next: connect it and switch it on; run the update again: only a confirmed finish "
       "completes it\n"},
  };
  for (const auto& step : STEPS) {
    SCOPED_TRACE(step.pszSilent);
    const std::string strPty = StartSim({"--silent", step.pszSilent});
    m_pUpdate = std::make_unique<CChildProcess>(
        UPDATE, std::vector<std::string>{"--port", strPty, "--json"}, Environment());
    ASSERT_TRUE(ReadUntilLine(*m_pUpdate, step.pszLineOfTheStep)) << Out() << Err();
    m_pSim->Process().Signal(SIGKILL);
    EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 4);
    // Whichever side noticed first, named with what it left.
    EXPECT_EQ(Lines(Err()).at(0),
              Said("the port " + strPty + " went away: device unplugged or switched off?"));
    EXPECT_NE(Err().find(": 0 \"" + strPty + "\"\n" + step.strLeft), std::string::npos) << Err();
  }
  // Asking who the device is ends the same way, once the request is out.
  const std::string strPty = StartSim({"--silent", "identity"});
  const std::string strTrace = m_dir.Path("identify-trace.txt");
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, std::vector<std::string>{"--identify", "--port", strPty, "--trace", strTrace},
      Environment());
  ASSERT_TRUE(FileHolds(strTrace, " OUT ")) << "the identity request never went out";
  m_pSim->Process().Signal(SIGKILL);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 4);
  EXPECT_EQ(Lines(Err()).at(0),
            Said("the port " + strPty + " went away: device unplugged or switched off?"));
}

TEST_F(CliTest, ListingWithoutPortsSaysHowToAddOne) {
  // The test machines have no MIDI hardware.
  ASSERT_EQ(Update({"--list"}), 0) << Err();
  if (Out().find("MIDI IN") != std::string::npos)
    GTEST_SKIP() << "this machine has MIDI ports";
  EXPECT_EQ(Out().rfind("no MIDI ports found\n", 0), 0u) << Out();
  EXPECT_NE(Out().find("--port PATH"), std::string::npos);
  EXPECT_NE(Out().find("'audio' group"), std::string::npos);
}

TEST_F(CliTest, ListingAsJson) {
  const std::string strPty = StartSim({});
  ASSERT_EQ(Update({"--list", "--json", "--in", strPty, "--out", strPty}), 0) << Err();
  const std::vector<std::string> lines = Lines(Out());
  ASSERT_EQ(lines.size(), 2u) << Out();
  const std::string strPort =
      "{\"id\":0,\"name\":\"" + strPty + "\",\"system\":\"" + strPty + "\",\"selected\":true}";
  EXPECT_EQ(lines[0], "{\"event\":\"ports\",\"in\":[" + strPort + "],\"out\":[" + strPort + "]}");
  EXPECT_EQ(lines[1].rfind("{\"event\":\"result\",\"code\":0,", 0), 0u) << lines[1];
}

// Ctrl-C and SIGTERM end the update as closing the window does, and say what
// they leave on the device.
struct InterruptCase {
  const char* pszName;
  std::vector<std::string> simOptions;
  const char* pszWaitFor; // on standard output, then the signal
  int nSignal;
  int nStatus;
  const char* pszSaid;
};
// Failures name the case, not its bytes.
void PrintTo(const InterruptCase& c, std::ostream* pOut) { *pOut << c.pszName; }


class CliInterruptTest : public CliTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(CliInterruptTest, SaysWhatItLeft) {
  const InterruptCase& c = GetParam();
  const std::string strPty = StartSim(c.simOptions);
  // The trace on standard output shows when the request has gone out.
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, std::vector<std::string>{"--port", strPty, "--trace", "-"}, Environment());
  ASSERT_TRUE(m_pUpdate->WaitForOutput(c.pszWaitFor, BOUND_MS)) << Out() << Err();
  m_pUpdate->Signal(c.nSignal);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), c.nStatus);
  EXPECT_NE(Err().find(c.pszSaid), std::string::npos) << Err();
  ASSERT_FALSE(Out().empty());
  EXPECT_EQ(Out().back(), '\n') << "no half-written line";
}

const InterruptCase INTERRUPT_CASES[] = {
    {"TermBeforeErase", {"--silent", "identity"}, "OUT F0 7E 00 06 01 F7\n", SIGTERM, 143,
     "korvex-update: ended by a signal before the erase: nothing on the Korvex was changed\n"},
    // A terminal closed, a pipe's reader gone: before the erase, as Ctrl-C.
    {"HangUpBeforeErase", {"--silent", "identity"}, "OUT F0 7E 00 06 01 F7\n", SIGHUP, 129,
     "korvex-update: ended by a signal before the erase: nothing on the Korvex was changed\n"},
    {"PipeBeforeErase", {"--silent", "identity"}, "OUT F0 7E 00 06 01 F7\n", SIGPIPE, 141,
     "korvex-update: ended by a signal before the erase: nothing on the Korvex was changed\n"},
    {"CtrlCAfterErase", {"--silent", "erase"}, "Erasing Flash memory.\n", SIGINT, 130,
     "korvex-update: interrupted after the erase was sent: the Korvex's flash is partly written "
     "and the device stays in Version-up mode\n  blocks written: 0 of 36\n  next: run the update "
     "again\n"},
};

INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptTest, ::testing::ValuesIn(INTERRUPT_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Stops do not cut an update short. A job in the background of a terminal
// with stty tostop: its output after the erase is dropped, not a stop that
// waits for fg. Ctrl-Z and fg in the middle of a block's wait, the stop
// longer than the time limit: the update goes on.
TEST_F(CliTest, StopsDoNotEndTheUpdate) {
  std::string strFlash = m_dir.Path("background.bin");
  std::string strPty = StartSim({"--flash-out", strFlash});
  m_pUpdate = std::make_unique<CChildProcess>(
      "/usr/bin/setsid",
      std::vector<std::string>{"-c", "/bin/bash", "-c",
                               "stty tostop; set -m; \"$0\" --yes --port \"$1\" & wait $!; "
                               "echo \"status $?\"",
                               UPDATE, strPty},
      Environment(), 80);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 0) << Err();
  EXPECT_NE(Out().find("status " + std::to_string(EXIT_OUTPUT_LOST)), std::string::npos) << Out();
  EXPECT_EQ(Out().find(TEXT_UPDATE_COMPLETED), std::string::npos) << Out();
  EXPECT_NE(Err().find(std::string("the update went on to its end: ") + TEXT_UPDATE_COMPLETED),
            std::string::npos)
      << Err();
  ExpectTheSimFlashHoldsTheImage(strFlash);

  strFlash = m_dir.Path("stopped.bin");
  strPty = StartSim({"--flash-out", strFlash});
  const std::string strTrace = m_dir.Path("trace.txt");
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, std::vector<std::string>{"--port", strPty, "--time-limit", "250", "--trace", strTrace},
      Environment());
  ASSERT_TRUE(FileHolds(strTrace, " OUT F0 52 00 53 02 ")) << Err();
  m_pUpdate->Signal(SIGSTOP);
  // The stop itself: longer than the time limit.
  usleep(400000);
  m_pUpdate->Signal(SIGCONT);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 0) << Err();
  ExpectTheSimFlashHoldsTheImage(strFlash);
}

// After the erase only the owner stops an update: a hang-up or SIGPIPE lets
// it go on to its end, the flash exact.
TEST_F(CliTest, HangUpAfterTheEraseLetsTheUpdateFinish) {
  for (const int nSignal : {SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(nSignal);
    const std::string strFlash = m_dir.Path("flash.bin");
    const std::string strPty = StartSim({"--flash-out", strFlash});
    m_pUpdate = std::make_unique<CChildProcess>(UPDATE, std::vector<std::string>{"--port", strPty},
                                                Environment());
    ASSERT_TRUE(ReadUntilLine(*m_pUpdate, "Data transmit  9216 ")) << Out() << Err();
    m_pUpdate->Signal(nSignal);
    EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 0) << Err();
    EXPECT_NE(Out().find(TEXT_UPDATE_COMPLETED), std::string::npos) << Out();
    ExpectTheSimFlashHoldsTheImage(strFlash);
  }
}

// Output cut off after the erase (a pipe into head): the update goes on to
// its end, the flash exact, and its own status says the output was lost;
// standard error still tells the result.
TEST_F(CliTest, OutputCutOffAfterTheEraseLetsTheUpdateFinish) {
  const struct {
    const char* pszName;
    std::vector<std::string> args;
    const char* pszHead;
  } cases[] = {
      {"lines", {"--yes"}, "-n3"},
      {"trace", {"--trace", "-"}, "-c300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strFlash = m_dir.Path("flash.bin");
    const std::string strPty = StartSim({"--flash-out", strFlash});
    std::vector<std::string> args = {"-c", "\"$0\" \"$@\" | head " + std::string(c.pszHead) +
                                               "; exit ${PIPESTATUS[0]}",
                                     UPDATE, "--port", strPty};
    args.insert(args.end(), c.args.begin(), c.args.end());
    m_pUpdate = std::make_unique<CChildProcess>("/bin/bash", args, Environment());
    EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), EXIT_OUTPUT_LOST) << Err();
    EXPECT_NE(Err().find("korvex-update: the output was cut off; the update went on to its end: " +
                         std::string(TEXT_UPDATE_COMPLETED) + "\n"),
              std::string::npos)
        << Err();
    ExpectTheSimFlashHoldsTheImage(strFlash);
  }
}

// A fifo that the program under test writes into, with two non-blocking
// ends of the test's: one to read what came, one to fill the fifo until it
// takes no more (a reader that stopped reading).
class CFifo {
public:
  CFifo() = default;
  CFifo(const CFifo&) = delete;
  CFifo& operator=(const CFifo&) = delete;
  ~CFifo() {
    if (m_fdFill >= 0)
      close(m_fdFill);
    if (m_fdRead >= 0)
      close(m_fdRead);
  }
  void Open(const std::string& strPath) {
    ASSERT_EQ(mkfifo(strPath.c_str(), 0600), 0);
    // Read end first, so that the program's open finds a reader.
    m_fdRead = open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(m_fdRead, 0);
    m_fdFill = open(strPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(m_fdFill, 0);
  }
  int ReadEnd() const { return m_fdRead; }
  void Fill() const {
    const std::string strFill(65536, 'x');
    while (write(m_fdFill, strFill.data(), strFill.size()) > 0) {
    }
  }

private:
  int m_fdRead = -1;
  int m_fdFill = -1;
};

// Standard output carries the trace and stops being read right after the
// erase (a pager left open, "| (head -c 1000; sleep 6)"): whatever ends the
// update, standard error tells it, and the way out does not wait for ever.
struct StuckOutputCase {
  const char* pszName;
  std::vector<std::string> simOptions;
  int nSignal;   // sent once standard output is stuck, 0: none
  bool bUnplug;  // the device goes away once standard output is stuck
  int nStatus;
  const char* pszErr; // standard error starts so
};
// Failures name the case, not its bytes.
void PrintTo(const StuckOutputCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class CliStuckOutputTest : public CliTest, public ::testing::WithParamInterface<StuckOutputCase> {};

TEST_P(CliStuckOutputTest, StandardErrorStillTellsTheEnd) {
  const StuckOutputCase& c = GetParam();
  const std::string strPty = StartSim(c.simOptions);
  const std::string strFifo = m_dir.Path("out.fifo");
  CFifo fifo;
  ASSERT_NO_FATAL_FAILURE(fifo.Open(strFifo));
  const int fdRead = fifo.ReadEnd();
  m_pUpdate = std::make_unique<CChildProcess>(
      "/bin/bash",
      std::vector<std::string>{"-c", "exec \"$0\" \"$@\" > " + strFifo, UPDATE, "--port", strPty,
                               "--trace", "-"},
      Environment());
  // Read until the erase has been answered, then read no more and fill the
  // rest.
  std::string strRead;
  const auto Answered = [&strRead] {
    const size_t nErase = strRead.find(" OUT F0 52 00 53 01 F7\n");
    return nErase != std::string::npos &&
           strRead.find(" IN F0 52 00 53 00 00 F7\n", nErase) != std::string::npos;
  };
  while (!Answered()) {
    pollfd pfd{fdRead, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, int(BOUND_MS)), 1) << strRead << Err();
    char szBuffer[4096];
    const ssize_t n = read(fdRead, szBuffer, sizeof szBuffer);
    ASSERT_GT(n, 0) << strRead << Err();
    strRead.append(szBuffer, size_t(n));
  }
  fifo.Fill();
  if (c.bUnplug)
    m_pSim->Process().Signal(SIGKILL);
  if (c.nSignal)
    m_pUpdate->Signal(c.nSignal);
  // Standard error tells it while standard output is still stuck; then the
  // output is read again, so that the way out need not give it up.
  const std::string strErr = Expand({c.pszErr}, {{"{PTY}", strPty}})[0];
  for (int i = 0; i < 6000 && Err().find(strErr) == std::string::npos; ++i)
    m_pUpdate->Wait(10);
  EXPECT_EQ(Err().rfind(strErr, 0), 0u) << Err();
  char szBuffer[65536];
  int nStatus;
  while ((nStatus = m_pUpdate->Wait(10)) < 0)
    while (read(fdRead, szBuffer, sizeof szBuffer) > 0) {
    }
  EXPECT_EQ(nStatus, c.nStatus) << Err();
}

const StuckOutputCase STUCK_OUTPUT_CASES[] = {
    {"Unplugged", {"--delay", "block:20"}, 0, true, 4,
     "korvex-update: the port {PTY} went away: device unplugged or switched off?\n"},
    {"CtrlC", {"--delay", "block:20"}, SIGINT, false, 130,
     "korvex-update: interrupted after the erase was sent: the Korvex's flash is partly "
     "written"},
    {"Completed", {}, 0, false, EXIT_OUTPUT_LOST,
     "korvex-update: the output was cut off; the update went on to its end: Version update "
     "completed.\n"},
};

INSTANTIATE_TEST_SUITE_P(Endings, CliStuckOutputTest, ::testing::ValuesIn(STUCK_OUTPUT_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

// A trace into a fifo that nobody reads: before the erase the run fails
// (nothing is erased that the trace does not show); after it the update
// goes on, the trace's last line says what was lost, and Ctrl-C still ends
// the run at once.
TEST_F(CliTest, TraceThatStopsTakingBytes) {
  const std::string strFifo = m_dir.Path("trace.fifo");
  CFifo fifo;
  ASSERT_NO_FATAL_FAILURE(fifo.Open(strFifo));
  const int fdRead = fifo.ReadEnd();
  auto Drain = [&] {
    std::string strRead;
    char szBuffer[65536];
    for (ssize_t n; (n = read(fdRead, szBuffer, sizeof szBuffer)) > 0;)
      strRead.append(szBuffer, size_t(n));
    return strRead;
  };

  // Full before the run starts: the erase never goes out.
  fifo.Fill();
  std::string strPty = StartSim({});
  EXPECT_EQ(Update({"--port", strPty, "--trace", strFifo, "--time-limit", "500"}), 2);
  EXPECT_NE(Err().find("cannot write the trace file " + strFifo + ": it took no bytes for 500 ms"),
            std::string::npos)
      << Err();
  EXPECT_EQ(Err().find("after the erase"), std::string::npos) << Err();
  Drain();

  // Stopped after the erase: the update goes on; read again near its end.
  const std::string strFlash = m_dir.Path("flash.bin");
  strPty = StartSim({"--flash-out", strFlash});
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, std::vector<std::string>{"--port", strPty, "--trace", strFifo}, Environment());
  ASSERT_TRUE(ReadUntilLine(*m_pUpdate, "Data transmit  322560 ")) << Out() << Err();
  std::string strTrace;
  pollfd pfd{fdRead, POLLIN, 0};
  while (m_pUpdate->Wait(0) < 0 && poll(&pfd, 1, 50) >= 0)
    strTrace += Drain();
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), EXIT_TRACE_INCOMPLETE) << Err();
  strTrace += Drain();
  const std::vector<std::string> lines = Lines(strTrace);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(" LOST "), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find(" were not traced: the trace stopped taking them after the erase"),
            std::string::npos)
      << lines.back();
  // Standard error says it too, with the same count, and that the device
  // is updated.
  const std::string strLost = lines.back().substr(lines.back().find(" LOST ") + 6);
  EXPECT_EQ(Err(), "korvex-update: the trace " + strFifo + " is incomplete: " +
                       strLost.substr(0, strLost.find(' ')) +
                       " lines after the erase were not written; the update went on to its end: " +
                       TEXT_UPDATE_COMPLETED + "\n");
  ExpectTheSimFlashHoldsTheImage(strFlash);

  // Stopped after the erase, then Ctrl-C: the run ends at once, whatever the
  // trace does. The bound holds on a loaded machine; the way out itself
  // waits at most 0.4 s for the output.
  strPty = StartSim({});
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, std::vector<std::string>{"--port", strPty, "--trace", strFifo}, Environment());
  ASSERT_TRUE(ReadUntilLine(*m_pUpdate, "Data transmit  184320 ")) << Out() << Err();
  const auto signalled = std::chrono::steady_clock::now();
  m_pUpdate->Signal(SIGINT);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 130) << Err();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));

  // Standard output into that fifo, full and never read (a pager left
  // open): the update goes on, and Ctrl-C ends it as promptly.
  Drain();
  fifo.Fill();
  strPty = StartSim({"--delay", "block:20"});
  m_pUpdate = std::make_unique<CChildProcess>(
      "/bin/bash",
      std::vector<std::string>{"-c", "exec \"$0\" \"$@\" > " + strFifo, UPDATE, "--port", strPty,
                               "--trace", m_dir.Path("trace.txt")},
      Environment());
  ASSERT_TRUE(FileHolds(m_dir.Path("trace.txt"), " OUT F0 52 00 53 02 "))
      << "no block went out: " << Err();
  const auto interrupted = std::chrono::steady_clock::now();
  m_pUpdate->Signal(SIGINT);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 130) << Err();
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(5));
}

TEST_F(CliTest, RefusedBlockSentAgainIsOneLineEach) {
  std::string strPty = StartSim({"--refuse-block", "4:2", "--refuse-status", "1"});
  ASSERT_EQ(Update({"--port", strPty}), 0) << Err();
  EXPECT_NE(Out().find("Data transmit  18432 / 327680 \n"
                       "Data transmit  27648 / 327680 \n"
                       "block 4 refused (status 1), sending again: 2 of 7\n"
                       "block 4 refused (status 1), sending again: 3 of 7\n"
                       "Data transmit  36864 / 327680 \n"),
            std::string::npos)
      << Out();

  strPty = StartSim({"--refuse-block", "4:2", "--refuse-status", "1"});
  ASSERT_EQ(Update({"--port", strPty, "--json"}), 0) << Err();
  EXPECT_NE(Out().find("{\"event\":\"resend\",\"block\":4,\"address\":683008,\"status\":1,"
                       "\"send\":3,\"sends\":7}\n"),
            std::string::npos)
      << Out();
  const std::vector<std::string> lines = Lines(Out());
  EXPECT_EQ(lines.back().rfind("{\"event\":\"result\",\"code\":0,\"text\":\"Version update "
                               "completed.\",\"blocks\":36,\"resends\":2,\"seconds\":",
                               0),
            0u)
      << lines.back();
}

// The output and the trace, each failing as a full disk, a closed
// descriptor or a file-size limit fails it: a write error under the stream's
// own rules, never a signal. Before the erase a trace that cannot be written
// fails the run (2); after it the update goes on to its end, the flash
// exact, and its status says what was lost (20, 21).
struct WriteFailureCase {
  const char* pszName;
  const char* pszShell; // runs the program with "$@" as its arguments
  std::vector<std::string> args;
  int nStatus;
  const char* pszErr; // standard error's first line starts so
};
// g++ says so with a macro, clang 14 only through __has_feature.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVEX_THREAD_SANITIZED
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(KORVEX_THREAD_SANITIZED)
constexpr bool THREAD_SANITIZED = true;
#else
constexpr bool THREAD_SANITIZED = false;
#endif
// Failures name the case, not its bytes.
void PrintTo(const WriteFailureCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class CliWriteFailureTest : public CliTest, public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(CliWriteFailureTest, IsAWriteErrorOfItsStream) {
  const WriteFailureCase& c = GetParam();
  // ThreadSanitizer's runtime writes a file of its own as the program
  // starts: a limit of nothing at all ends it there, before main.
  if (THREAD_SANITIZED && std::strstr(c.pszShell, "ulimit -f 0"))
    GTEST_SKIP() << "the sanitizer's own file meets the limit first";
  const std::string strFlash = m_dir.Path("flash.bin");
  const Names names = {{"{PTY}", StartSim({"--flash-out", strFlash})},
                       {"{TRACE}", m_dir.Path("trace.txt")},
                       {"{FILE}", m_dir.Path("out.txt")}};
  std::vector<std::string> args = {"-c", Expand({c.pszShell}, names)[0], UPDATE, "--port", "{PTY}"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  m_pUpdate = std::make_unique<CChildProcess>("/bin/bash", Expand(args, names), Environment());
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), c.nStatus) << Err();
  EXPECT_EQ(Err().rfind(Expand({c.pszErr}, names)[0], 0), 0u) << Err();
  if (c.nStatus == EXIT_USAGE) {
    EXPECT_EQ(Err().find("after the erase"), std::string::npos) << Err();
    EXPECT_FALSE(std::filesystem::exists(strFlash));
  } else {
    ExpectTheSimFlashHoldsTheImage(strFlash);
  }
}

const WriteFailureCase WRITE_FAILURE_CASES[] = {
    {"TraceFileTooLargeBeforeTheErase", "ulimit -f 0; exec \"$0\" \"$@\"", {"--trace", "{TRACE}"},
     2, "korvex-update: cannot write the trace file {TRACE}: it failed: File too large\n"},
    // The trace's first block and the output's last lines pass the limit.
    {"FilesTooLargeAfterTheErase", "ulimit -f 1; exec \"$0\" \"$@\" > {FILE}",
     {"--trace", "{TRACE}"}, EXIT_OUTPUT_LOST,
     "korvex-update: the output was cut off; the update went on to its end: "},
    {"TraceOnAFullOutput", "exec \"$0\" \"$@\" > /dev/full", {"--trace", "-"}, 2,
     "korvex-update: cannot write the trace to standard output: it failed: No space left on device\n"},
    {"TraceOnAClosedOutput", "exec \"$0\" \"$@\" >&-", {"--trace", "-"}, 2,
     "korvex-update: cannot write the trace to standard output: it is closed\n"},
    {"TraceOnAnOutputTooLarge", "ulimit -f 0; exec \"$0\" \"$@\" > {FILE}", {"--trace", "-"}, 2,
     "korvex-update: cannot write the trace to standard output: it failed: File too large\n"},
};

INSTANTIATE_TEST_SUITE_P(Streams, CliWriteFailureTest, ::testing::ValuesIn(WRITE_FAILURE_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

// A trace that cannot be written fails the run before anything is erased;
// a run that cannot start leaves an earlier trace as it was.
TEST_F(CliTest, TraceThatCannotBeWrittenFailsTheRun) {
  for (const char* pszTrace : {"/dev/full", "/proc/version"}) {
    SCOPED_TRACE(pszTrace);
    const std::string strPty = StartSim({});
    EXPECT_EQ(Update({"--port", strPty, "--trace", pszTrace}), 2);
    EXPECT_NE(Err().find(std::string("cannot write the trace file ") + pszTrace + ": "),
              std::string::npos)
        << Err();
    EXPECT_EQ(Out().find(TEXT_ERASING), std::string::npos) << Out();
  }
  const std::string strTrace = m_dir.Path("earlier-trace.txt");
  const std::string strEarlier = "an earlier trace\n";
  std::ofstream(strTrace) << strEarlier;
  EXPECT_EQ(Update({"--simulate", "--in", "no such port name", "--trace", strTrace}), 2);
  EXPECT_EQ(ReadWholeFile(strTrace), strEarlier);
  // A run that starts replaces it.
  ASSERT_EQ(Update({"--simulate", "--identify", "--trace", strTrace}), 0) << Err();
  EXPECT_EQ(ReadWholeFile(strTrace).find(strEarlier), std::string::npos);
}

// The trace never writes through a link, empties only a file of the user's
// own, and in a sticky folder where every user may make files takes no
// other user's file.
TEST_F(CliTest, TraceFileIsNobodyElses) {
  const std::string strPrecious = m_dir.Path("precious");
  std::ofstream(strPrecious) << "root's own\n";
  const std::string strLink = m_dir.Path("link");
  ASSERT_EQ(symlink(strPrecious.c_str(), strLink.c_str()), 0);
  EXPECT_EQ(Update({"--simulate", "--identify", "--trace", strLink}), 2);
  EXPECT_NE(Err().find("cannot write the trace file " + strLink +
                       ": it is a symbolic link: name the file itself"),
            std::string::npos)
      << Err();
  EXPECT_EQ(ReadWholeFile(strPrecious), "root's own\n");

  if (geteuid() != 0)
    GTEST_SKIP() << "the rest needs root, to make files of another user";
  const std::string strShared = m_dir.Path("shared");
  ASSERT_EQ(mkdir(strShared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(strShared.c_str(), 01777), 0);
  const std::string strPlanted = strShared + "/trace.txt";
  std::ofstream(strPlanted) << "nobody's\n";
  ASSERT_EQ(chown(strPlanted.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(strPlanted.c_str(), 0666), 0);
  EXPECT_EQ(Update({"--simulate", "--identify", "--trace", strPlanted}), 2);
  EXPECT_NE(Err().find("cannot write the trace file " + strPlanted +
                       ": it belongs to user 65534, in a folder where every user may make "
                       "files: name a file of your own"),
            std::string::npos)
      << Err();
  EXPECT_EQ(ReadWholeFile(strPlanted), "nobody's\n");

  // Elsewhere another user's file that this user may write is written, but
  // not emptied.
  ASSERT_EQ(chmod(strShared.c_str(), 0755), 0);
  ASSERT_EQ(Update({"--simulate", "--identify", "--trace", strPlanted}), 0) << Err();
  const std::string strTrace = ReadWholeFile(strPlanted);
  EXPECT_EQ(strTrace.rfind("nobody's\n", 0), 0u) << strTrace;
  EXPECT_NE(strTrace.find(" OUT F0 7E 00 06 01 F7\n"), std::string::npos) << strTrace;
}

TEST_F(CliTest, IdentifyReportsTheDeviceAndSendsNothingElse) {
  const std::string strTrace = m_dir.Path("trace.txt");
  std::string strPty = StartSim({});
  ASSERT_EQ(Update({"--identify", "--port", strPty, "--trace", strTrace}), 0) << Err();
  EXPECT_NE(Out().find("model code: 0x53 (accepted)"), std::string::npos) << Out();
  EXPECT_NE(Out().find("software revision: 1000"), std::string::npos) << Out();
  // The trace: the request out, the reply in, and nothing else sent.
  std::vector<std::string> lines;
  for (const std::string& strLine : Lines(ReadWholeFile(strTrace)))
    lines.push_back(strLine.substr(strLine.find(' ') + 1));
  ASSERT_EQ(lines.size(), 2u) << ReadWholeFile(strTrace);
  EXPECT_EQ(lines[0], "OUT F0 7E 00 06 01 F7");
  EXPECT_EQ(lines[1], "IN F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 F7");

  strPty = StartSim({"--model", "54"});
  EXPECT_EQ(Update({"--identify", "--port", strPty}), 5);
  EXPECT_NE(Out().find("model code: 0x54 (not accepted)"), std::string::npos) << Out();
  EXPECT_EQ(Update({"--identify", "--port", strPty, "--json"}), 5);
  EXPECT_EQ(Lines(Out()).at(0),
            "{\"event\":\"identity\",\"manufacturer\":82,\"model\":84,\"accepted\":false,"
            "\"family\":84,\"member\":0,\"revision\":\"1000\",\"bytes\":{\"manufacturer\":\"52\","
            "\"family\":\"54 00\",\"member\":\"00 00\",\"revision\":\"31 30 30 30\"}}")
      << Out();
  EXPECT_EQ(Lines(Err()).at(0), Said(TEXT_ILLEGAL_DEVICE));

  strPty = StartSim({"--silent", "identity"});
  EXPECT_EQ(Update({"--identify", "--port", strPty, "--time-limit", "300"}), 4);
  EXPECT_EQ(Lines(Err()).at(0), Said(TEXT_TIMEOUT1));
}

// A device that the test plays on a pty of its own, answering with exactly
// the bytes it is given.
class CPtyDevice {
public:
  CPtyDevice() { OpenMidiPty(m_fdMaster, m_fdSlave, m_strPath); }
  ~CPtyDevice() {
    for (int fd : {m_fdMaster, m_fdSlave})
      if (fd >= 0)
        close(fd);
  }
  // Reads what the program sends until it holds strHex's bytes; false when
  // they did not come within the bound.
  bool ReadUntil(const std::string& strHex) {
    const Bytes wanted = HexBytes(strHex);
    for (;;) {
      if (std::search(m_received.begin(), m_received.end(), wanted.begin(), wanted.end()) !=
          m_received.end())
        return true;
      pollfd pfd{m_fdMaster, POLLIN, 0};
      uint8_t abyData[256];
      if (poll(&pfd, 1, BOUND_MS) != 1)
        return false;
      const ssize_t n = read(m_fdMaster, abyData, sizeof abyData);
      if (n > 0)
        m_received.insert(m_received.end(), abyData, abyData + n);
    }
  }
  bool Write(const std::string& strHex) {
    const Bytes bytes = HexBytes(strHex);
    return write(m_fdMaster, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  }
  int m_fdMaster = -1;
  int m_fdSlave = -1;
  std::string m_strPath;
  Bytes m_received;
};

// --identify takes an identity reply as the update does: one of 8 bytes is
// an answer (its missing fields shown as such); a cut-off one is no answer,
// whatever follows it.
// A device that answers the identity request and the erase, then takes no
// more bytes: the first block's send waits on a line held. Ctrl-C ends it
// at once, and the owner's reply time limit bounds it, where a fixed limit
// of 10 s held both.
TEST_F(CliTest, SendIntoADeviceThatStoppedReadingObeysTheStopAndTheLimit) {
  const struct {
    const char* pszName;
    int nSignal; // 0: none, the time limit ends it
    int nStatus;
    const char* pszErr;
  } cases[] = {
      {"CtrlC", SIGINT, 130, "korvex-update: interrupted after the erase was sent: "},
      {"TimeLimit", 0, 4,
       "korvex-update: Time out error(2)\n  sending block 1 of 36 at 0xA0000 failed: the "
       "device stopped taking bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CPtyDevice device;
    ASSERT_FALSE(device.m_strPath.empty());
    const std::string strTrace = m_dir.Path(std::string(c.pszName) + ".txt");
    m_pUpdate = std::make_unique<CChildProcess>(
        UPDATE,
        std::vector<std::string>{"--port", device.m_strPath, "--time-limit", "300", "--trace",
                                 strTrace},
        Environment());
    ASSERT_TRUE(device.ReadUntil("F0 7E 00 06 01 F7"));
    ASSERT_TRUE(device.Write("F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 F7"));
    ASSERT_TRUE(device.ReadUntil("F0 52 00 53 01 F7"));
    // The line's output held, as flow control holds it: nothing more leaves.
    ASSERT_EQ(tcflow(device.m_fdSlave, TCOOFF), 0);
    ASSERT_TRUE(device.Write("F0 52 00 53 00 00 F7"));
    // The block is traced as its send begins.
    ASSERT_TRUE(FileHolds(strTrace, " OUT F0 52 00 53 02 ")) << Err();
    const auto sending = std::chrono::steady_clock::now();
    if (c.nSignal)
      m_pUpdate->Signal(c.nSignal);
    EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), c.nStatus) << Err();
    EXPECT_LT(std::chrono::steady_clock::now() - sending, std::chrono::seconds(8));
    EXPECT_EQ(Err().rfind(c.pszErr, 0), 0u) << Err();
  }
}

TEST_F(CliTest, IdentifyTakesTheReplyTheUpdateWouldTake) {
  const struct {
    const char* pszAnswer;
    int nStatus;
    std::vector<std::string> lines;
  } cases[] = {
      {"F0 7E 00 06 02 52 53 F7", 0,
       {"model code: 0x53 (accepted)", "family code: 0x53 --", "member code: -- --",
        "software revision: ----"}},
      {"F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 31 90 40 00 F0 52 00 53 00 00 F7", 4, {}},
  };
  for (const auto& c : cases) {
    CPtyDevice device;
    ASSERT_FALSE(device.m_strPath.empty());
    m_pUpdate = std::make_unique<CChildProcess>(
        UPDATE, std::vector<std::string>{"--identify", "--port", device.m_strPath, "--time-limit", "1000"},
        Environment());
    ASSERT_TRUE(device.ReadUntil("F0 7E 00 06 01 F7"));
    ASSERT_TRUE(device.Write(c.pszAnswer));
    EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), c.nStatus) << c.pszAnswer << "\n" << Out() << Err();
    for (const std::string& strLine : c.lines)
      EXPECT_NE(Out().find(strLine + "\n"), std::string::npos) << Out();
    if (c.nStatus == 4) {
      EXPECT_EQ(Lines(Err()).at(0), Said(TEXT_TIMEOUT1));
    }
  }
}

TEST_F(CliTest, SimulatedKorvexWithJsonOutput) {
  ASSERT_EQ(Update({"--simulate", "--json"}), 0) << Err();
  int nProgress = 0;
  const std::vector<std::string> lines = Lines(Out());
  for (const std::string& strLine : lines) {
    ASSERT_EQ(strLine.front(), '{');
    ASSERT_EQ(strLine.back(), '}');
    nProgress += strLine.find("\"event\":\"progress\"") != std::string::npos;
  }
  EXPECT_EQ(nProgress, 36);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "{\"event\":\"status\",\"text\":\"Version update completed.\"}");
  EXPECT_EQ(lines.back().rfind("{\"event\":\"result\",\"code\":0,\"text\":\"Version update "
                               "completed.\",\"blocks\":36,\"resends\":0,\"seconds\":",
                               0),
            0u)
      << lines.back();
}

TEST_F(CliTest, QuietPrintsNothingButErrors) {
  ASSERT_EQ(Update({"--simulate", "--quiet"}), 0) << Err();
  EXPECT_TRUE(Out().empty()) << Out();
  const std::string strPty = StartSim({"--not-update-mode"});
  EXPECT_EQ(Update({"--port", strPty, "--quiet"}), 6);
  EXPECT_TRUE(Out().empty()) << Out();
  EXPECT_EQ(Lines(Err()).at(0), Said(TEXT_SET_VERSIONUP_MODE));
}

// On a terminal: the status line and bar fit the width, redrawn in place.
class CliTerminalWidthTest : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliTerminalWidthTest, EveryLineFits) {
  const int nColumns = GetParam();
  m_pUpdate = std::make_unique<CChildProcess>(UPDATE, std::vector<std::string>{"--simulate"},
                                              Environment(), nColumns);
  ASSERT_EQ(m_pUpdate->Wait(BOUND_MS), 0) << Err();
  // Each redraw starts with a carriage return and clears the line.
  std::string strOut = Out();
  size_t nAt;
  while ((nAt = strOut.find("\033[K")) != std::string::npos)
    strOut.erase(nAt, 3);
  size_t nBars = 0;
  std::string strLine;
  for (const char ch : strOut + "\n") {
    if (ch != '\r' && ch != '\n') {
      strLine += ch;
      continue;
    }
    EXPECT_LT(strLine.size(), size_t(nColumns)) << strLine;
    nBars += strLine.find("%") != std::string::npos;
    strLine.clear();
  }
  EXPECT_GE(nBars, 36u) << Out();
  EXPECT_NE(Out().find(TEXT_UPDATE_COMPLETED), std::string::npos);
  // The offset once, in the status text: no byte count beside the bar.
  EXPECT_EQ(Out().find("bytes"), std::string::npos) << Out();
  if (nColumns >= 80) {
    EXPECT_NE(Out().find("Data transmit  322560 / 327680  [#"), std::string::npos) << Out();
  }
  if (nColumns >= 200) {
    EXPECT_NE(Out().find(" left"), std::string::npos) << Out();
  }
}

// A terminal made narrower during the update: the next lines fit it.
TEST_F(CliTest, ProgressFollowsAResizedTerminal) {
  m_pUpdate = std::make_unique<CChildProcess>(UPDATE, std::vector<std::string>{"--simulate"},
                                              Environment(), 200);
  ASSERT_TRUE(m_pUpdate->WaitForOutput("Data transmit  0 / 327680 ", BOUND_MS)) << Out();
  m_pUpdate->ResizeTerminal(40);
  ASSERT_EQ(m_pUpdate->Wait(BOUND_MS), 0) << Err();
  // The last block's line is drawn well after the resize.
  const std::string strLast = "Data transmit  322560 / 327680 ";
  const size_t nAt = Out().rfind("\r\033[K" + strLast);
  ASSERT_NE(nAt, std::string::npos) << Out();
  const size_t nStart = nAt + 4;
  const size_t nEnd = Out().find_first_of("\r\n", nStart);
  EXPECT_LT(Out().substr(nStart, nEnd - nStart).size(), 40u) << Out().substr(nStart, nEnd - nStart);
}

INSTANTIATE_TEST_SUITE_P(Columns, CliTerminalWidthTest, ::testing::Values(40, 80, 200),
                         [](const auto& info) { return std::to_string(info.param) + "Columns"; });

// On a terminal, between identifying the device and erasing it, the program
// asks: the one identification of the update is the one shown.
struct PromptCase {
  const char* pszName;
  const char* pszTyped; // nullptr: Ctrl-C (the terminal's SIGINT)
  int nStatus;
  bool bErased;
  const char* pszErr; // what standard error says when nothing was erased
};
// Failures name the case, not its bytes.
void PrintTo(const PromptCase& c, std::ostream* pOut) { *pOut << c.pszName; }


class CliPromptTest : public CliTest, public ::testing::WithParamInterface<PromptCase> {};

size_t CountLines(const std::string& strText, const std::string& strLine) {
  size_t nCount = 0;
  for (size_t nAt = strText.find(strLine); nAt != std::string::npos;
       nAt = strText.find(strLine, nAt + 1))
    ++nCount;
  return nCount;
}

TEST_P(CliPromptTest, ErasesOnlyOnYes) {
  const PromptCase& c = GetParam();
  const std::string strTrace = m_dir.Path("trace.txt");
  const std::string strPty = StartSim({});
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, std::vector<std::string>{"--port", strPty, "--trace", strTrace}, Environment(), 80);
  ASSERT_TRUE(m_pUpdate->WaitForOutput("[y/N] ", BOUND_MS)) << Out() << Err();
  EXPECT_NE(Out().find("Found a Korvex (model code 0x53, software revision 1000) on 0 \"" + strPty +
                       "\".\r\nErase the Korvex's flash and write Korvex System Ver 1.12? [y/N] "),
            std::string::npos)
      << Out();
  if (c.pszTyped)
    m_pUpdate->Type(c.pszTyped);
  else
    m_pUpdate->Signal(SIGINT);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), c.nStatus) << Out() << Err();
  const std::string strSent = ReadWholeFile(strTrace);
  EXPECT_EQ(CountLines(strSent, "OUT F0 7E 00 06 01 F7"), 1u) << strSent;
  EXPECT_EQ(CountLines(strSent, " OUT "), c.bErased ? 39u : 1u) << strSent;
  if (!c.bErased) {
    EXPECT_EQ(Err().rfind(c.pszErr, 0), 0u) << Err();
    // The prompt's line is ended.
    const std::string strAfter = Out().substr(Out().find("[y/N] ") + 6);
    EXPECT_NE(strAfter.find("\r\n"), std::string::npos) << Out();
  }
}

const PromptCase PROMPT_CASES[] = {
    {"Yes", "y\n", 0, true, nullptr},
    {"No", "n\n", 12, false,
     "korvex-update: the erase was not confirmed: nothing on the Korvex was changed\n"},
    {"EndOfInput", "\x04", 12, false,
     "korvex-update: the erase was not confirmed: nothing on the Korvex was changed\n"},
    {"CtrlC", nullptr, 130, false,
     "korvex-update: interrupted before the erase: nothing on the Korvex was changed\n"},
};

INSTANTIATE_TEST_SUITE_P(Answers, CliPromptTest, ::testing::ValuesIn(PROMPT_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

// JSON lines have no question in them: on a terminal --json needs --yes,
// and without it nothing is sent at all.
TEST_F(CliTest, JsonOnATerminalWithoutYesIsRefusedBeforeAnythingIsSent) {
  const std::string strTrace = m_dir.Path("trace.txt");
  const std::string strPty = StartSim({});
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, std::vector<std::string>{"--port", strPty, "--json", "--trace", strTrace},
      Environment(), 80);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 2) << Out() << Err();
  EXPECT_EQ(Err().rfind("korvex-update: --json on a terminal asks no question before the erase: "
                        "add --yes to erase without asking\n",
                        0),
            0u)
      << Err();
  EXPECT_EQ(Out().find("[y/N]"), std::string::npos) << Out();
  EXPECT_EQ(ReadWholeFile(strTrace).find(" OUT "), std::string::npos);
  // With --yes it updates.
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, std::vector<std::string>{"--port", strPty, "--json", "--yes"}, Environment(), 80);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 0) << Out() << Err();
}

TEST_F(CliTest, YesAndTheSimulatedKorvexAreNotAsked) {
  std::string strPty = StartSim({});
  m_pUpdate = std::make_unique<CChildProcess>(UPDATE, std::vector<std::string>{"-y", "-p", strPty},
                                              Environment(), 80);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 0) << Err();
  EXPECT_EQ(Out().find("[y/N]"), std::string::npos) << Out();
  m_pUpdate = std::make_unique<CChildProcess>(UPDATE, std::vector<std::string>{"--simulate"},
                                              Environment(), 80);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 0) << Err();
  EXPECT_EQ(Out().find("[y/N]"), std::string::npos) << Out();
}

// A firmware file that differs from the built-in image at every offset's
// pattern.
std::string FirmwareFileBytes(uint8_t bySeed) {
  std::string strBytes(IMAGE_SIZE, '\0');
  for (size_t i = 0; i < strBytes.size(); ++i)
    strBytes[i] = char(uint8_t(i * 13 + bySeed + (i >> 9)));
  return strBytes;
}

void WriteFile(const std::string& strPath, const std::string& strBytes) {
  std::ofstream(strPath, std::ios::binary).write(strBytes.data(), std::streamsize(strBytes.size()));
}

// Each bad file has its message, naming the file, and its exit status, in
// an update and for --version alike; nothing is sent, nothing is claimed.
TEST_F(CliTest, EachBadFirmwareFileHasItsExitStatus) {
  const std::string strFifo = m_dir.Path("fifo");
  ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
  const std::string strLoop = m_dir.Path("loop.bin");
  ASSERT_EQ(symlink(strLoop.c_str(), strLoop.c_str()), 0);
  WriteFile(m_dir.Path("short.bin"), FirmwareFileBytes(1).substr(1));
  const struct {
    std::string strPath;
    int nStatus;
    const char* pszWhat;
  } cases[] = {
      {m_dir.Path("absent.bin"), 13, "does not exist"},
      {strLoop, 14, "cannot be read: "},
      {m_dir.Root(), 15, "is a folder, not a file"},
      {strFifo, 16, "is a named pipe (fifo), not a file"},
      {"/dev/null", 17, "is a device, not a file"},
      {m_dir.Path("short.bin"), 18, "is 327679 bytes; a firmware image is exactly 327680 bytes"},
  };
  const std::string strTrace = m_dir.Path("trace.txt");
  for (const auto& c : cases) {
    const std::string strNamed = "The firmware file \"" + c.strPath + "\" ";
    EXPECT_EQ(Update({"--firmware", c.strPath, "--simulate", "--trace", strTrace}), c.nStatus)
        << c.strPath;
    EXPECT_EQ(Lines(Err()).at(0).rfind(Said(strNamed), 0), 0u) << Err();
    EXPECT_NE(Err().find(c.pszWhat), std::string::npos) << Err();
    EXPECT_FALSE(std::filesystem::exists(strTrace)) << "nothing is sent: " << c.strPath;
    EXPECT_EQ(Update({"--version", "--firmware", c.strPath}), c.nStatus) << c.strPath;
    EXPECT_EQ(Out(), "") << c.strPath;
    EXPECT_NE(Err().find(strNamed), std::string::npos) << Err();
  }
  EXPECT_EQ(Update({"--firmware", m_dir.Path("absent.bin"), "--simulate", "--json"}), 13);
  EXPECT_NE(Out().find("{\"event\":\"result\",\"code\":13,"), std::string::npos) << Out();
}

// The flash ends up holding the file's bytes as they were read at the
// start, though the file is replaced during the update; --version, the JSON
// result and the flash agree on what was written.
TEST_F(CliTest, FirmwareFileIsWrittenByteExactAsReadAtStart) {
  const std::string strFirmware = m_dir.Path("korvex.bin");
  const std::string strBytes = FirmwareFileBytes(7);
  WriteFile(strFirmware, strBytes);
  CChildProcess sha256sum("/usr/bin/sha256sum", {strFirmware});
  ASSERT_EQ(sha256sum.Wait(BOUND_MS), 0) << sha256sum.Err();
  const std::string strSha256 = sha256sum.Out().substr(0, 64);
  ASSERT_EQ(Update({"--version", "--firmware", strFirmware}), 0) << Err();
  EXPECT_NE(Out().find("\nimage: " + strFirmware + ", 327680 bytes, CRC-32 "), std::string::npos)
      << Out();
  EXPECT_NE(Out().find(", SHA-256 " + strSha256 + "\n"), std::string::npos) << Out();

  const std::string strFlash = m_dir.Path("flash.bin");
  const std::string strPty = StartSim({"--delay", "block:20", "--flash-out", strFlash});
  CChildProcess update(UPDATE, {"--firmware", strFirmware, "--port", strPty, "--json"},
                       Environment());
  ASSERT_TRUE(ReadUntilLine(update, "\"event\":\"progress\"")) << update.Out() << update.Err();
  // Replaced by another file, then written over in place.
  const std::string strOther = m_dir.Path("other.bin");
  WriteFile(strOther, FirmwareFileBytes(99));
  std::filesystem::rename(strOther, strFirmware);
  WriteFile(strFirmware, FirmwareFileBytes(55));
  ASSERT_EQ(update.Wait(BOUND_MS), 0) << update.Err();
  EXPECT_NE(update.Out().find(",\"firmware\":{\"file\":\"" + strFirmware +
                              "\",\"size\":327680,\"crc32\":\""),
            std::string::npos)
      << update.Out();
  EXPECT_NE(update.Out().find("\"sha256\":\"" + strSha256 + "\"}}\n"), std::string::npos)
      << update.Out();
  m_pSim->Process().Signal(SIGTERM);
  EXPECT_EQ(m_pSim->Process().Wait(BOUND_MS), 0);
  EXPECT_TRUE(ReadWholeFile(strFlash) == strBytes) << "the flash is not the file as read";
}

// The placeholder's refusal of a port that may be a real device's: a file of
// other bytes lifts it (the update goes out to the port), a file of the
// placeholder's own bytes does not.
TEST_F(CliTest, FirmwareFileEqualToThePlaceholderIsRefusedToo) {
  if (!ProgramFirmware()->IsPlaceholder())
    GTEST_SKIP() << "this build carries a real image";
  const std::string strSame = m_dir.Path("same.bin");
  const std::string strOther = m_dir.Path("other.bin");
  WriteFile(strSame, std::string(reinterpret_cast<const char*>(LocateFirmwareImage()), IMAGE_SIZE));
  WriteFile(strOther, FirmwareFileBytes(3));
  const std::string strTrace = m_dir.Path("trace.txt");
  EXPECT_EQ(Update({"--firmware", strSame, "--port", "/dev/null", "--trace", strTrace}), 9);
  EXPECT_EQ(Paragraph(Err()), Said(TEXT_PLACEHOLDER_IMAGE));
  EXPECT_NE(Err().find("--firmware FILE"), std::string::npos) << "it says how to give a file";
  EXPECT_EQ(ReadWholeFile(strTrace), "") << "nothing is sent";
  // /dev/null takes the identity request and never answers. Its input would
  // end at once, a port gone that races the request: the answer is awaited
  // on a terminal that stays silent.
  const std::string strPty = StartSim({});
  EXPECT_EQ(Update({"--firmware", strOther, "--in", strPty, "--out", "/dev/null", "--trace",
                    strTrace, "--time-limit", "200"}),
            4)
      << Err();
  EXPECT_EQ(Lines(Err()).at(0), Said(TEXT_TIMEOUT1));
  const std::vector<std::string> trace = Lines(ReadWholeFile(strTrace));
  ASSERT_EQ(trace.size(), 1u) << ReadWholeFile(strTrace);
  EXPECT_NE(trace[0].find(" OUT F0 7E 00 06 01 F7"), std::string::npos) << trace[0];
}


// The question before the erase shows the file whole, for the owner to
// compare with what its maker publishes.
TEST_F(CliTest, QuestionBeforeTheEraseShowsTheFirmwareFile) {
  const std::string strFirmware = m_dir.Path("korvex.bin");
  WriteFile(strFirmware, FirmwareFileBytes(21));
  ASSERT_EQ(Update({"--version", "--firmware", strFirmware}), 0) << Err();
  const std::string strSummary = Out().substr(Out().find("\nimage: ") + 8);
  const std::string strPty = StartSim({});
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, std::vector<std::string>{"--firmware", strFirmware, "--port", strPty}, Environment(),
      80);
  ASSERT_TRUE(m_pUpdate->WaitForOutput("[y/N] ", BOUND_MS)) << Out() << Err();
  EXPECT_NE(Out().find("\".\r\nFirmware file: " + strSummary.substr(0, strSummary.size() - 1) +
                       "\r\nErase the Korvex's flash and write this file? [y/N] "),
            std::string::npos)
      << Out();
  m_pUpdate->Type("n\n");
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 12) << Err();
}
} // namespace
