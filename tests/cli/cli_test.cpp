// korvex-update as a program: against korvex-sim on a pseudo-terminal, and
// against its built-in simulated Korvex. Every exit status, with its text.
#include "app/instance_name.h"
#include "platform/instance_lock.h"
#include "platform/linux/stream_midi.h"
#include "protocol/firmware_image.h"
#include "res/texts.h"
#include "tests/linux/linux_test_support.h"
#include "tests/support/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <stdlib.h>
#include <unistd.h>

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

struct ExitCase {
  const char* pszName;
  std::vector<std::string> simOptions;
  int nStatus;
  const char* pszText;
};

class CliExitTest : public CliTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitTest, EndsWithItsStatusAndText) {
  const ExitCase& c = GetParam();
  const std::string strPty = StartSim(c.simOptions);
  EXPECT_EQ(Update({"--port", strPty, "--time-limit", "1500"}), c.nStatus) << Err();
  EXPECT_EQ(Err(), std::string(c.pszText) + "\n");
}

const ExitCase EXIT_CASES[] = {
    {"IdentityTimeout", {"--silent", "identity"}, 4, TEXT_TIMEOUT1},
    {"BlockTimeout", {"--silent", "block"}, 4, TEXT_TIMEOUT2},
    {"IllegalDevice", {"--model", "54"}, 5, TEXT_ILLEGAL_DEVICE},
    {"NotInVersionUpMode", {"--not-update-mode"}, 6, TEXT_SET_VERSIONUP_MODE},
    {"TransferError", {"--refuse-block", "3:7"}, 7, TEXT_TRANSFER_ERROR},
    {"FinishRefused", {"--finish-status", "1"}, 7, TEXT_TRANSFER_ERROR},
};

INSTANTIATE_TEST_SUITE_P(Faults, CliExitTest, ::testing::ValuesIn(EXIT_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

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

TEST_F(CliTest, PortsThatCannotOpen) {
  const std::string strPty = StartSim({});
  const CLockedPty locked;
  ASSERT_FALSE(locked.m_strSlave.empty());
  EXPECT_EQ(Update({"--in", locked.m_strSlave, "--out", strPty}), 3);
  EXPECT_EQ(Err(), std::string(TEXT_CANT_OPEN_MIDI_IN) + "\n");
  EXPECT_EQ(Update({"--in", strPty, "--out", locked.m_strSlave}), 3);
  EXPECT_EQ(Err(), std::string(TEXT_CANT_OPEN_MIDI_OUT) + "\n");
}

TEST_F(CliTest, PlaceholderBuildSendsNothingToAPathThatMayBeADevice) {
  if (!IsPlaceholderImage())
    GTEST_SKIP() << "this build carries a real image";
  const std::string strPty = StartSim({});
  const std::string strTrace = m_dir.Path("trace.txt");
  for (const std::vector<std::string>& ports :
       {std::vector<std::string>{"--port", "/dev/null"},
        {"--in", strPty, "--out", "/dev/null"},
        {"--in", "/dev/null", "--out", strPty},
        {"--port", m_dir.Path("not-yet-there")}}) {
    std::vector<std::string> args = ports;
    args.insert(args.end(), {"--trace", strTrace});
    EXPECT_EQ(Update(args), 9) << ports[1];
    EXPECT_EQ(Err(), std::string(TEXT_PLACEHOLDER_IMAGE) + "\n");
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
  EXPECT_EQ(second.Err(), std::string(TEXT_CANT_OPEN_MIDI_IN) + "\nanother program holds the port " +
                              strPty + "\n");
  CChildProcess third(UPDATE, {"--in", other.Path(), "--out", strPty}, environment);
  EXPECT_EQ(third.Wait(BOUND_MS), 3);
  EXPECT_EQ(third.Err(), std::string(TEXT_CANT_OPEN_MIDI_OUT) +
                             "\nanother program holds the port " + strPty + "\n");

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

TEST_F(CliTest, VersionShowsTheSha256OfTheEmbeddedBytes) {
  const std::string strImage = m_dir.Path("embedded.bin");
  std::ofstream(strImage, std::ios::binary)
      .write(reinterpret_cast<const char*>(LocateFirmwareImage()), IMAGE_SIZE);
  CChildProcess sha256sum("/usr/bin/sha256sum", {strImage});
  ASSERT_EQ(sha256sum.Wait(BOUND_MS), 0) << sha256sum.Err();
  const std::string strSha256 = sha256sum.Out().substr(0, 64);
  ASSERT_EQ(Update({"--version"}), 0) << Err();
  EXPECT_NE(Out().find(std::string("image: ") + FirmwareImageName() + ", CRC-32 "),
            std::string::npos)
      << Out();
  EXPECT_NE(Out().find(", SHA-256 " + strSha256 + "\n"), std::string::npos) << Out();
}

TEST_F(CliTest, WrongUsage) {
  EXPECT_EQ(Update({"--frobnicate"}), 2);
  EXPECT_NE(Err().find("unknown option --frobnicate"), std::string::npos);
  EXPECT_EQ(Update({"--in"}), 2);
  EXPECT_EQ(Update({"--in", "no such port name", "--simulate"}), 2);
  EXPECT_NE(Err().find("no such port"), std::string::npos);
  EXPECT_EQ(Update({"--time-limit", "soon"}), 2);
}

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
  EXPECT_EQ(Err(), "It is forbidden to launch more than 20 instance of this application.\n");
  // One number free again: the copy takes it, and preselects that copy's
  // port name.
  locks[6].reset();
  EXPECT_EQ(Update({"--simulate", "--list"}), 0) << Err();
  EXPECT_NE(Out().find("* 0  USB Audio Device (7)"), std::string::npos) << Out();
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
  EXPECT_NE(Out().find("* 0  USB Audio Device"), std::string::npos) << Out();

  std::filesystem::remove_all(strCache);
  std::ofstream(strCache) << "a file where the cache folder belongs\n";
  EXPECT_EQ(Run({"--simulate"}), 11);
  EXPECT_EQ(Err(), "No folder can keep the instance locks: " + strTaken +
                       ": others may use it (mode 0777); " + strCache +
                       "/korvex-updater: " + std::strerror(ENOTDIR) + "\n");
}

TEST_F(CliTest, InterruptEndsTheUpdateAsClosingTheWindow) {
  const std::string strPty = StartSim({"--silent", "erase"});
  m_pUpdate = std::make_unique<CChildProcess>(UPDATE, std::vector<std::string>{"--port", strPty, "--json"},
                                              Environment());
  std::string strLine;
  bool bErasing = false;
  while (!bErasing && m_pUpdate->ReadLine(strLine, BOUND_MS))
    bErasing = strLine.find(TEXT_ERASING) != std::string::npos;
  ASSERT_TRUE(bErasing) << Out() << Err();
  m_pUpdate->Signal(SIGTERM);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 130);
  EXPECT_TRUE(Err().empty()) << Err();
  ASSERT_FALSE(Out().empty());
  EXPECT_EQ(Out().back(), '\n') << "no half-written line";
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
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 130);
  EXPECT_EQ(Flags(), foundFlags);
}

// The device goes away in the middle of a step: the run ends at once with
// the time-out status, in the erase (which waits without a limit) too.
TEST_F(CliTest, PortThatGoesAwayEndsTheRunAtOnce) {
  const struct {
    const char* pszSilent;
    const char* pszLineOfTheStep;
  } STEPS[] = {{"erase", TEXT_ERASING}, {"block", "Data transmit"}};
  for (const auto& step : STEPS) {
    SCOPED_TRACE(step.pszSilent);
    const std::string strPty = StartSim({"--silent", step.pszSilent});
    m_pUpdate = std::make_unique<CChildProcess>(
        UPDATE, std::vector<std::string>{"--port", strPty, "--json"}, Environment());
    std::string strLine;
    bool bInStep = false;
    while (!bInStep && m_pUpdate->ReadLine(strLine, BOUND_MS))
      bInStep = strLine.find(step.pszLineOfTheStep) != std::string::npos;
    ASSERT_TRUE(bInStep) << Out() << Err();
    m_pSim->Process().Signal(SIGKILL);
    EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 4);
    EXPECT_EQ(Err(), "the port " + strPty + " went away: device unplugged or switched off?\n");
  }
  // Asking who the device is ends the same way, once the request is out.
  const std::string strPty = StartSim({"--silent", "identity"});
  const std::string strTrace = m_dir.Path("identify-trace.txt");
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, std::vector<std::string>{"--identify", "--port", strPty, "--trace", strTrace},
      Environment());
  bool bSent = false;
  for (int i = 0; i < 2000 && !bSent; ++i) {
    bSent = ReadWholeFile(strTrace).find(" OUT ") != std::string::npos;
    if (!bSent)
      usleep(10000);
  }
  ASSERT_TRUE(bSent) << "the identity request never went out";
  m_pSim->Process().Signal(SIGKILL);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 4);
  EXPECT_EQ(Err(), "the port " + strPty + " went away: device unplugged or switched off?\n");
}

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

TEST_F(CliTest, IdentifyReportsTheDeviceAndSendsNothingElse) {
  const std::string strTrace = m_dir.Path("trace.txt");
  std::string strPty = StartSim({});
  ASSERT_EQ(Update({"--identify", "--port", strPty, "--trace", strTrace}), 0) << Err();
  EXPECT_NE(Out().find("model code: 0x53 (accepted)"), std::string::npos) << Out();
  EXPECT_NE(Out().find("software revision: 1000"), std::string::npos) << Out();
  // The trace: the request out, the reply in, and nothing else sent.
  std::istringstream trace(ReadWholeFile(strTrace));
  std::vector<std::string> lines;
  for (std::string strLine; std::getline(trace, strLine);)
    lines.push_back(strLine.substr(strLine.find(' ') + 1));
  ASSERT_EQ(lines.size(), 2u) << ReadWholeFile(strTrace);
  EXPECT_EQ(lines[0], "OUT F0 7E 00 06 01 F7");
  EXPECT_EQ(lines[1], "IN F0 7E 00 06 02 52 53 00 00 00 31 30 30 30 F7");

  strPty = StartSim({"--model", "54"});
  EXPECT_EQ(Update({"--identify", "--port", strPty}), 5);
  EXPECT_NE(Out().find("model code: 0x54 (not accepted)"), std::string::npos) << Out();

  strPty = StartSim({"--silent", "identity"});
  EXPECT_EQ(Update({"--identify", "--port", strPty, "--time-limit", "300"}), 4);
  EXPECT_EQ(Err(), std::string(TEXT_TIMEOUT1) + "\n");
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
      EXPECT_EQ(Err(), std::string(TEXT_TIMEOUT1) + "\n");
    }
  }
}

TEST_F(CliTest, SimulatedKorvexWithJsonOutput) {
  ASSERT_EQ(Update({"--simulate", "--json"}), 0) << Err();
  std::istringstream lines(Out());
  std::string strLine, strLast;
  int nProgress = 0;
  while (std::getline(lines, strLine)) {
    ASSERT_EQ(strLine.front(), '{');
    ASSERT_EQ(strLine.back(), '}');
    nProgress += strLine.find("\"event\":\"progress\"") != std::string::npos;
    strLast = strLine;
  }
  EXPECT_EQ(nProgress, 36);
  EXPECT_EQ(strLast, "{\"event\":\"status\",\"text\":\"Version update completed.\"}");
}

TEST_F(CliTest, QuietPrintsNothingButErrors) {
  ASSERT_EQ(Update({"--simulate", "--quiet"}), 0) << Err();
  EXPECT_TRUE(Out().empty()) << Out();
  const std::string strPty = StartSim({"--not-update-mode"});
  EXPECT_EQ(Update({"--port", strPty, "--quiet"}), 6);
  EXPECT_TRUE(Out().empty()) << Out();
  EXPECT_EQ(Err(), std::string(TEXT_SET_VERSIONUP_MODE) + "\n");
}

} // namespace
