// Sending through a port given by path allocates nothing once the port has
// carried a first message, while the device is still really closed between
// messages. This test program's global operator new counts the allocations
// of the sending thread.
#include "posix_test_support.h"

#include "app/vantor_updator_dlg.h"
#include "platform/posix/stream_midi.h"
#include "protocol/sysex_catalogue.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/scripted_window.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// How many of this process's descriptors are open on the file at strPath.
int OpenDescriptorsOn(const std::string& strPath) {
  int nCount = 0;
  DIR* pDir = opendir("/proc/self/fd");
  if (!pDir)
    return -1;
  while (const dirent* pEntry = readdir(pDir)) {
    char szTarget[PATH_MAX];
    const std::string strLink = std::string("/proc/self/fd/") + pEntry->d_name;
    const ssize_t nLength = readlink(strLink.c_str(), szTarget, sizeof szTarget - 1);
    if (nLength > 0 && strPath == std::string(szTarget, size_t(nLength)))
      ++nCount;
  }
  closedir(pDir);
  return nCount;
}

// A path to the pty's slave longer than a string keeps in place, so that a
// copy of the port's name on the way would show as an allocation.
struct CLongPortPath {
  explicit CLongPortPath(const std::string& strTarget) {
    char szDir[] = "/tmp/korvex-port-given-by-a-long-path-XXXXXX";
    if (mkdtemp(szDir)) {
      m_strDir = szDir;
      m_strPath = m_strDir + "/korvex-output";
      if (symlink(strTarget.c_str(), m_strPath.c_str()) != 0)
        m_strPath.clear();
    }
  }
  ~CLongPortPath() {
    if (!m_strPath.empty())
      unlink(m_strPath.c_str());
    if (!m_strDir.empty())
      rmdir(m_strDir.c_str());
  }
  std::string m_strDir;
  std::string m_strPath;
};

TEST(StreamSending, SecondMessageAllocatesNothingAndTheDeviceClosesBetween) {
  CPtyPair pty;
  ASSERT_FALSE(pty.m_strSlave.empty());
  const CLongPortPath port(pty.m_strSlave);
  ASSERT_FALSE(port.m_strPath.empty());
  CStreamMidiBackend backend;
  const int nDevice = backend.AddPort(port.m_strPath);
  CScriptedWindow window;
  CVantorUpdatorDlg dlg(backend, window, 1);
  dlg.FillPortLists();
  dlg.m_cmbMidiOut.SetCurSel(nDevice);

  const std::vector<uint8_t> first = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  // More than the pty holds: the sender waits on a full line again and again.
  const std::vector<uint8_t> second = PatternSysEx(300000);
  // The two messages, then the first again through the driver's own calls.
  std::vector<uint8_t> expected(2 * first.size() + second.size());
  std::copy(first.begin(), first.end(),
            std::copy(second.begin(), second.end(),
                      std::copy(first.begin(), first.end(), expected.begin())));
  std::vector<uint8_t> received;
  std::thread reader([&] { received = ReadFully(pty.m_fdMaster, expected.size(), 97); });

  std::unique_lock<std::mutex> sending(dlg.SendLock());
  EXPECT_EQ(dlg.SendSysEx(first.data(), int(first.size())), 0);
  // Only the test's own descriptor: the port closed after the message.
  EXPECT_EQ(OpenDescriptorsOn(pty.m_strSlave), 1);

  BeginCountingAllocations();
  const int nResult = dlg.SendSysEx(second.data(), int(second.size()));
  CMidiOutHandle* hOut = nullptr;
  MidiHeader header{const_cast<uint8_t*>(first.data()), uint32_t(first.size()), 0,
                    MIDI_HEADER_PREPARED};
  const int nOpen = backend.OutOpen(&hOut, nDevice);
  const int nAgain = backend.OutLongMsg(hOut, &header);
  const int nClose = backend.OutClose(hOut);
  const int nAllocations = EndCountingAllocations();
  sending.unlock();
  reader.join();

  EXPECT_EQ(nResult, 0);
  EXPECT_EQ(nOpen, MIDI_OK);
  EXPECT_EQ(nAgain, MIDI_OK);
  EXPECT_EQ(nClose, MIDI_OK);
  EXPECT_EQ(nAllocations, 0);
  EXPECT_EQ(received, expected);
  EXPECT_EQ(OpenDescriptorsOn(pty.m_strSlave), 1);
  EXPECT_EQ(backend.OutLongMsg(hOut, &header), MIDI_NOT_OPEN); // closed

  // The device goes away between two messages: the next open fails cleanly,
  // and says why.
  close(pty.m_fdSlave);
  pty.m_fdSlave = -1;
  pty.CloseMaster();
  std::lock_guard<std::mutex> guard(dlg.SendLock());
  EXPECT_EQ(dlg.SendSysEx(first.data(), int(first.size())), -1);
  EXPECT_EQ(backend.OutOpen(&hOut, nDevice), MIDI_DEVICE_GONE);
  EXPECT_EQ(hOut, nullptr);
}

} // namespace
