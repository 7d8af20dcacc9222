// Ports held one updater at a time: a device that another program has is
// reported as such, and this process's own opens of a port it holds go on.
#include "posix_test_support.h"

#include "platform/posix/channel_midi.h"
#include "platform/posix/stream_midi.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace {

// A channel whose device another program has, as ALSA reports a subdevice
// in use.
class CBusyChannel : public CMidiByteChannel {
public:
  int Open(const std::string&, bool, CPortHold&) override { return -EBUSY; }
  void Close() override {}
  size_t PollFds(short, pollfd*) override { return 0; }
  short Revents(pollfd*, size_t) override { return 0; }
  ssize_t Read(uint8_t*, size_t) override { return -EIO; }
  ssize_t Write(const uint8_t*, size_t) override { return -EIO; }
  int Drain(uint32_t, int) override { return 0; }
};

class CBusyBackend : public CChannelMidiBackend {
public:
  int InGetNumDevs() override { return 1; }
  std::string InGetDevName(int) override { return "Busy"; }
  bool InMayBeRealDevice(int) override { return true; }
  int OutGetNumDevs() override { return 1; }
  std::string OutGetDevName(int) override { return "Busy"; }
  bool OutMayBeRealDevice(int) override { return true; }

protected:
  std::string DeviceKey(int nDeviceId, bool) override { return nDeviceId == 0 ? "busy" : ""; }
  bool IsDeviceKey(int nDeviceId, bool, const std::string& strKey) override {
    return nDeviceId == 0 && strKey == "busy";
  }
  std::unique_ptr<CMidiByteChannel> NewChannel() override {
    return std::make_unique<CBusyChannel>();
  }
};

TEST(PortHold, DeviceThatAnotherProgramHasIsReportedBusy) {
  CBusyBackend backend;
  CMidiInHandle* hIn = nullptr;
  EXPECT_EQ(backend.InOpen(&hIn, 0, nullptr, nullptr), MIDI_ALREADY_OPEN);
  EXPECT_EQ(hIn, nullptr);
  CMidiOutHandle* hOut = nullptr;
  EXPECT_EQ(backend.OutOpen(&hOut, 0), MIDI_ALREADY_OPEN);
  EXPECT_EQ(hOut, nullptr);
}

TEST(PortHold, OwnOpensOfAHeldPortSucceed) {
  CPtyPair pty;
  ASSERT_FALSE(pty.m_strSlave.empty());
  // Two backends, as two parts of one program: the input held by one, the
  // output opened and closed for each message by the other.
  CStreamMidiBackend inputs, outputs;
  const int nIn = inputs.AddPort(pty.m_strSlave);
  const int nOut = outputs.AddPort(pty.m_strSlave);
  CMidiInHandle* hIn = nullptr;
  ASSERT_EQ(inputs.InOpen(&hIn, nIn, [](CMidiInHandle*, unsigned, void*, uintptr_t, uintptr_t) {},
                          nullptr),
            MIDI_OK);
  for (int i = 0; i < 3; ++i) {
    CMidiOutHandle* hOut = nullptr;
    ASSERT_EQ(outputs.OutOpen(&hOut, nOut), MIDI_OK) << i;
    EXPECT_EQ(outputs.OutClose(hOut), MIDI_OK);
  }
  EXPECT_EQ(inputs.InClose(hIn), MIDI_OK);
}

// The lock file of a pty's port, where the shared folder keeps it.
std::string LockPathOf(const std::string& strDevice) {
  struct stat info;
  if (stat(strDevice.c_str(), &info) != 0)
    return std::string();
  struct stat folder;
  const std::string strFolder = stat("/run/lock", &folder) == 0 && folder.st_uid == 0 ? "/run/lock" : "/tmp";
  return strFolder + "/korvex-port-" + std::to_string(major(info.st_rdev)) + "-" +
         std::to_string(minor(info.st_rdev)) + ".lock";
}

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void NoCallback(CMidiInHandle*, unsigned, void*, uintptr_t, uintptr_t) {}

// While the port is held its lock file names the holder; once it is given
// back the record is gone.
TEST(PortHold, LockFileNamesItsHolderWhileHeld) {
  CPtyPair pty;
  ASSERT_FALSE(pty.m_strSlave.empty());
  const std::string strLock = LockPathOf(pty.m_strSlave);
  CStreamMidiBackend backend;
  CMidiInHandle* hIn = nullptr;
  ASSERT_EQ(backend.InOpen(&hIn, backend.AddPort(pty.m_strSlave), NoCallback, nullptr),
            MIDI_OK);
  EXPECT_EQ(ReadFile(strLock),
            std::to_string(getpid()) + " " + program_invocation_short_name + "\n");
  EXPECT_EQ(backend.InClose(hIn), MIDI_OK);
  EXPECT_EQ(ReadFile(strLock), "");
}

// What another user can plant at a port's lock path in the shared folder:
// the open neither waits nor follows it, and the failure names the file,
// what is wrong and whose it is.
TEST(PortHold, PlantedLockFileIsRefusedWithItsPathAndOwner) {
  const struct {
    const char* pszName;
    void (*plant)(const std::string& strPath);
    const char* pszSaid; // after "the lock file PATH"
  } cases[] = {
      {"a fifo", [](const std::string& strPath) { ASSERT_EQ(mkfifo(strPath.c_str(), 0666), 0); },
       " is not a regular file (it belongs to user 0): remove it"},
      {"a link to root's file",
       [](const std::string& strPath) { ASSERT_EQ(symlink("/etc/passwd", strPath.c_str()), 0); },
       " is a symbolic link of user 0: remove it"},
      {"a folder", [](const std::string& strPath) { ASSERT_EQ(mkdir(strPath.c_str(), 0755), 0); },
       " is not a regular file (it belongs to user 0): remove it"},
  };
  const std::string strPasswd = ReadFile("/etc/passwd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CPtyPair pty;
    ASSERT_FALSE(pty.m_strSlave.empty());
    const std::string strLock = LockPathOf(pty.m_strSlave);
    remove(strLock.c_str());
    c.plant(strLock);
    CStreamMidiBackend backend;
    const int nPort = backend.AddPort(pty.m_strSlave);
    CMidiInHandle* hIn = nullptr;
    EXPECT_EQ(backend.InOpen(&hIn, nPort, NoCallback, nullptr), MIDI_FAILED);
    EXPECT_EQ(backend.OpenFailure(nPort, true), "the lock file " + strLock + c.pszSaid);
    CMidiOutHandle* hOut = nullptr;
    EXPECT_EQ(backend.OutOpen(&hOut, nPort), MIDI_FAILED);
    EXPECT_EQ(backend.OpenFailure(nPort, false), "the lock file " + strLock + c.pszSaid);
    remove(strLock.c_str());
  }
  EXPECT_EQ(ReadFile("/etc/passwd"), strPasswd);
}

// A lock file another user made that this user may not open: the open
// says whose it is, as that other user's updater (nobody) sees it.
TEST(PortHold, LockFileThatCannotBeOpenedNamesItsOwner) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to make a file of another user and run as a second one";
  CPtyPair pty;
  ASSERT_FALSE(pty.m_strSlave.empty());
  ASSERT_EQ(chmod(pty.m_strSlave.c_str(), 0666), 0);
  const std::string strLock = LockPathOf(pty.m_strSlave);
  remove(strLock.c_str());
  std::ofstream(strLock) << "";
  ASSERT_EQ(chown(strLock.c_str(), 1001, 1001), 0);
  ASSERT_EQ(chmod(strLock.c_str(), 0600), 0);
  int anPipe[2];
  ASSERT_EQ(pipe(anPipe), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(anPipe[0]);
    std::string strSaid = "could not become nobody";
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      CStreamMidiBackend backend;
      const int nPort = backend.AddPort(pty.m_strSlave);
      CMidiInHandle* hIn = nullptr;
      const int nResult = backend.InOpen(&hIn, nPort, NoCallback, nullptr);
      strSaid = std::to_string(nResult) + " " + backend.OpenFailure(nPort, true);
    }
    const ssize_t nWritten = write(anPipe[1], strSaid.data(), strSaid.size());
    _exit(nWritten == ssize_t(strSaid.size()) ? 0 : 1);
  }
  close(anPipe[1]);
  std::string strSaid;
  char szBuffer[512];
  for (ssize_t n; (n = read(anPipe[0], szBuffer, sizeof szBuffer)) > 0;)
    strSaid.append(szBuffer, size_t(n));
  close(anPipe[0]);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  EXPECT_EQ(strSaid, std::to_string(MIDI_FAILED) + " the lock file " + strLock +
                         " belongs to user 1001 and cannot be opened: remove it");
  remove(strLock.c_str());
}

} // namespace
