// The per-user instance lock: exclusive between holders, in one process and
// across processes, released when its holder ends, and kept in a folder that
// nobody else controls.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr char NAME[] = "Korvex System Ver 1.12 Updater";
constexpr char NAME_2[] = "Korvex System Ver 1.12 Updater (2)";

// Runs fn in a forked child and returns its exit status.
template <typename Fn>
int InChild(Fn fn) {
  const pid_t pid = fork();
  if (pid == 0)
    _exit(fn());
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

class InstanceLockTest : public ::testing::Test {
protected:
  void SetUp() override {
    char szTemplate[] = "/tmp/korvex-lock-test-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    m_strRoot = szTemplate;
    m_strRuntime = m_strRoot + "/runtime";
    ASSERT_EQ(mkdir(m_strRuntime.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", m_strRuntime.c_str(), 1);
    setenv("TMPDIR", m_strRoot.c_str(), 1);
    m_strFallback = m_strRoot + "/korvex-updater-" + std::to_string(geteuid());
    m_strCache = m_strRoot + "/cache";
    setenv("XDG_CACHE_HOME", m_strCache.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
    unsetenv("XDG_CACHE_HOME");
    std::filesystem::remove_all(m_strRoot);
  }

  std::string m_strRoot;
  std::string m_strRuntime;
  std::string m_strCache;
  std::string m_strFallback;
};

TEST_F(InstanceLockTest, OneHolderPerNameInThisProcess) {
  CInstanceLock first;
  CInstanceLock second;
  ASSERT_TRUE(first.TryLock(NAME));
  EXPECT_FALSE(second.TryLock(NAME)); // a second open of the file conflicts
  EXPECT_TRUE(second.TryLock(NAME_2));
  EXPECT_TRUE(std::filesystem::exists(m_strRuntime + "/Korvex_System_Ver_1.12_Updater.lock"));
  EXPECT_TRUE(
      std::filesystem::exists(m_strRuntime + "/Korvex_System_Ver_1.12_Updater__2_.lock"));
  {
    CInstanceLock third;
    EXPECT_TRUE(third.TryLock("a/../b")); // stays in the folder
    EXPECT_TRUE(std::filesystem::exists(m_strRuntime + "/a_.._b.lock"));
  }
  EXPECT_FALSE(second.TryLock(""));
}

TEST_F(InstanceLockTest, AnotherProcessIsRefusedWhileHeld) {
  CInstanceLock lock;
  ASSERT_TRUE(lock.TryLock(NAME));
  EXPECT_EQ(InChild([] { return CInstanceLock().TryLock(NAME) ? 1 : 0; }), 0);
  EXPECT_EQ(InChild([] { return CInstanceLock().TryLock(NAME_2) ? 1 : 0; }), 1);
}

TEST_F(InstanceLockTest, EndOfTheHolderReleasesTheLock) {
  int anReady[2];
  int anGo[2];
  ASSERT_EQ(pipe(anReady), 0);
  ASSERT_EQ(pipe(anGo), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit runs no destructor: only the system can release the lock.
    CInstanceLock lock;
    const char chLocked = lock.TryLock(NAME) ? 'y' : 'n';
    char chGo;
    if (write(anReady[1], &chLocked, 1) != 1 || read(anGo[0], &chGo, 1) != 1)
      _exit(2);
    _exit(0);
  }
  char chLocked = 0;
  ASSERT_EQ(read(anReady[0], &chLocked, 1), 1);
  ASSERT_EQ(chLocked, 'y');
  CInstanceLock lock;
  EXPECT_FALSE(lock.TryLock(NAME));
  ASSERT_EQ(write(anGo[1], "g", 1), 1);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  EXPECT_TRUE(lock.TryLock(NAME));
  for (int fd : {anReady[0], anReady[1], anGo[0], anGo[1]})
    close(fd);
}

TEST_F(InstanceLockTest, WithoutRuntimeFolderAPrivateTempFolderServes) {
  unsetenv("XDG_RUNTIME_DIR");
  {
    CInstanceLock lock;
    ASSERT_TRUE(lock.TryLock(NAME));
    struct stat info;
    ASSERT_EQ(lstat(m_strFallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(m_strFallback + "/Korvex_System_Ver_1.12_Updater.lock"));
  }
  // A runtime folder that others may enter is passed over for the same one.
  ASSERT_EQ(chmod(m_strRuntime.c_str(), 0755), 0);
  setenv("XDG_RUNTIME_DIR", m_strRuntime.c_str(), 1);
  CInstanceLock lock;
  EXPECT_TRUE(lock.TryLock(NAME));
  EXPECT_FALSE(std::filesystem::exists(m_strRuntime + "/Korvex_System_Ver_1.12_Updater.lock"));
}

// A folder under the shared temp directory that is not the user's alone is
// never used: the lock goes into the user's cache folder instead.
TEST_F(InstanceLockTest, UnsafeTempFolderIsPassedOverForTheCacheFolder) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string strElsewhere = m_strRoot + "/elsewhere";
  ASSERT_EQ(mkdir(strElsewhere.c_str(), 0700), 0);
  struct Case {
    const char* pszWhat;
    bool bLink; // a link to a private folder, else a folder of this mode
    mode_t nMode;
    uid_t nOwner;
  };
  const uid_t nMe = geteuid();
  // Only root can give a folder to another user.
  const uid_t nOther = nMe == 0 ? 65534 : nMe;
  for (const Case& c : {Case{"link", true, 0, nMe}, Case{"open to others", false, 0777, nMe},
                        Case{"the owner's own, readable by others", false, 0755, nMe},
                        Case{"another user's", false, 0700, nOther}}) {
    SCOPED_TRACE(c.pszWhat);
    std::filesystem::remove_all(m_strFallback);
    std::filesystem::remove_all(m_strCache);
    if (c.bLink) {
      ASSERT_EQ(symlink(strElsewhere.c_str(), m_strFallback.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(m_strFallback.c_str(), 0700), 0);
      ASSERT_EQ(chmod(m_strFallback.c_str(), c.nMode), 0);
      ASSERT_EQ(chown(m_strFallback.c_str(), c.nOwner, gid_t(-1)), 0);
    }
    CInstanceLock lock;
    EXPECT_TRUE(lock.TryLock(NAME)) << lock.FolderProblem();
    EXPECT_TRUE(std::filesystem::exists(m_strCache +
                                        "/korvex-updater/Korvex_System_Ver_1.12_Updater.lock"));
    struct stat info;
    ASSERT_EQ(stat((m_strCache + "/korvex-updater").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The unsafe folder gets nothing.
    EXPECT_FALSE(std::filesystem::exists(m_strFallback + "/Korvex_System_Ver_1.12_Updater.lock"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(strElsewhere));
}

TEST_F(InstanceLockTest, WithoutAnyUsableFolderItSaysWhichAndWhy) {
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(mkdir(m_strFallback.c_str(), 0700), 0);
  ASSERT_EQ(chmod(m_strFallback.c_str(), 0755), 0);
  // The cache folder's place holds a file.
  ASSERT_EQ(mkdir(m_strCache.c_str(), 0700), 0);
  std::FILE* pFile = std::fopen((m_strCache + "/korvex-updater").c_str(), "w");
  ASSERT_NE(pFile, nullptr);
  std::fclose(pFile);
  CInstanceLock lock;
  EXPECT_FALSE(lock.TryLock(NAME));
  EXPECT_EQ(lock.FolderProblem(),
            m_strFallback + ": others may use it (mode 0755); " + m_strCache +
                "/korvex-updater: a link or not a folder");
  // A lock that another holder has is no folder problem.
  ASSERT_EQ(chmod(m_strFallback.c_str(), 0700), 0);
  ASSERT_TRUE(lock.TryLock(NAME));
  CInstanceLock second;
  EXPECT_FALSE(second.TryLock(NAME));
  EXPECT_EQ(second.FolderProblem(), "");
}

} // namespace
