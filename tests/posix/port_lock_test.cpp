// Ports held one updater at a time: a device that another program has is
// reported as such, and this process's own opens of a port it holds go on.
#include "posix_test_support.h"

#include "platform/posix/channel_midi.h"
#include "platform/posix/stream_midi.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A channel whose device another program has, as ALSA reports a subdevice
// in use.
class CBusyChannel : public CMidiByteChannel {
public:
  int Open(const std::string&, bool) override { return -EBUSY; }
  void Close() override {}
  size_t PollFds(short, pollfd*) override { return 0; }
  short Revents(pollfd*, size_t) override { return 0; }
  ssize_t Read(uint8_t*, size_t) override { return -EIO; }
  ssize_t Write(const uint8_t*, size_t) override { return -EIO; }
  int Drain() override { return 0; }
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

} // namespace
