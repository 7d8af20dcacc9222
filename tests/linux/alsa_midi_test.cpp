// The machine's ALSA rawmidi ports: whatever the machine has (often none),
// the lists are consistent and ids past them are refused. How the streams
// are served is tested on a model of the kernel's side, as snd-usb-audio
// behaves.
#include "platform/linux/alsa_midi.h"

#include "platform/event.h"
#include "tests/posix/posix_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

#if KORVEX_HAVE_ALSA

namespace {

// Bound for anything a test waits for: far beyond what a loaded machine needs.
constexpr uint32_t WAIT_BOUND_MS = 20000;

// The kernel's side of one card's rawmidi streams. The input drops what
// its device sends until it is triggered, which a read or a poll of it
// does (alsa-lib's open leaves it stopped); its descriptor is a pipe that
// holds a byte while there is something to read. The output's buffer is
// the kernel's 4,096 bytes unless asked otherwise, up to m_nLargestBuffer;
// a write takes what fits, and the device takes it at once. The reader's
// first poll can be held back, as a busy machine may delay it.
class CModelRawMidi : public CRawMidiCalls {
public:
  ~CModelRawMidi() override {
    if (m_anPipe[0] >= 0) {
      close(m_anPipe[0]);
      close(m_anPipe[1]);
    }
  }

  // The device sends bytes to the input.
  void Arrive(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bInputOpen || !m_bTriggered) {
      m_nDropped += bytes.size();
      return;
    }
    if (m_held.empty()) {
      EXPECT_EQ(write(m_anPipe[1], "", 1), 1);
    }
    m_held.insert(m_held.end(), bytes.begin(), bytes.end());
  }
  void HoldReader() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bHoldReader = true;
  }
  void ReleaseReader() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bHoldReader = false;
    m_released.notify_all();
  }

  int Open(snd_rawmidi_t** ppRawMidi, bool bInput, const char*) override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (bInput) {
      if (m_anPipe[0] < 0 && pipe(m_anPipe) != 0)
        return -errno;
      m_bInputOpen = true;
      m_bTriggered = false;
      m_opener = std::this_thread::get_id();
    } else {
      m_nOutputBuffer = 4096;
    }
    *ppRawMidi = bInput ? INPUT : OUTPUT;
    return 0;
  }
  int Close(snd_rawmidi_t* pRawMidi) override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (pRawMidi == INPUT)
      m_bInputOpen = false;
    return 0;
  }
  int PollDescriptorsCount(snd_rawmidi_t*) override { return 1; }
  int PollDescriptors(snd_rawmidi_t* pRawMidi, pollfd* pFds, unsigned) override {
    if (pRawMidi == INPUT) {
      // The reader thread asks for its descriptors just before its first
      // poll, which triggers the input.
      std::unique_lock<std::mutex> guard(m_lock);
      if (std::this_thread::get_id() != m_opener) {
        EXPECT_TRUE(m_released.wait_for(guard, std::chrono::milliseconds(WAIT_BOUND_MS),
                                        [this] { return !m_bHoldReader; }));
        m_bTriggered = true;
      }
    }
    if (pRawMidi == INPUT)
      pFds[0] = {m_anPipe[0], POLLIN, 0};
    else
      pFds[0] = {m_anPipe[1], POLLOUT, 0};
    return 1;
  }
  int Revents(snd_rawmidi_t*, pollfd* pFds, unsigned, unsigned short* pnEvents) override {
    *pnEvents = static_cast<unsigned short>(pFds[0].revents);
    return 0;
  }
  int Poll(pollfd* pFds, nfds_t nCount, int nTimeoutMs) override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (nfds_t i = 0; i < nCount; ++i)
        if (m_bInputOpen && pFds[i].fd == m_anPipe[0])
          m_bTriggered = true;
    }
    return poll(pFds, nCount, nTimeoutMs);
  }
  ssize_t Read(snd_rawmidi_t*, uint8_t* pData, size_t nCount) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bTriggered = true;
    if (m_held.empty())
      return -EAGAIN;
    const size_t nTaken = std::min(nCount, m_held.size());
    std::copy_n(m_held.begin(), nTaken, pData);
    m_held.erase(m_held.begin(), m_held.begin() + long(nTaken));
    char byMark;
    if (m_held.empty()) {
      EXPECT_EQ(read(m_anPipe[0], &byMark, 1), 1);
    }
    return ssize_t(nTaken);
  }
  ssize_t Write(snd_rawmidi_t*, const uint8_t* pData, size_t nCount) override {
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t nTaken = std::min(nCount, m_nOutputBuffer);
    m_writes.emplace_back(pData, pData + nTaken);
    return ssize_t(nTaken);
  }
  ssize_t BufferSize(snd_rawmidi_t*) override {
    std::lock_guard<std::mutex> guard(m_lock);
    return ssize_t(m_nOutputBuffer);
  }
  int SetBufferSize(snd_rawmidi_t*, size_t nSize) override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (nSize > m_nLargestBuffer)
      return -ENOMEM;
    m_nOutputBuffer = nSize;
    return 0;
  }
  ssize_t Avail(snd_rawmidi_t*) override {
    std::lock_guard<std::mutex> guard(m_lock);
    return ssize_t(m_nOutputBuffer);
  }

  size_t m_nLargestBuffer = 1024 * 1024; // the kernel's limit
  // Read once the streams are closed.
  size_t m_nOutputBuffer = 0;
  std::vector<std::vector<uint8_t>> m_writes;
  size_t m_nDropped = 0;

private:
  // The handles are only told apart.
  snd_rawmidi_t* const INPUT = reinterpret_cast<snd_rawmidi_t*>(&m_anPipe[0]);
  snd_rawmidi_t* const OUTPUT = reinterpret_cast<snd_rawmidi_t*>(&m_anPipe[1]);

  std::mutex m_lock;
  std::condition_variable m_released;
  int m_anPipe[2] = {-1, -1};
  bool m_bInputOpen = false;
  bool m_bTriggered = false;
  bool m_bHoldReader = false;
  std::thread::id m_opener;
  std::vector<uint8_t> m_held;
};

// The model's card, device 0: one input and one output.
class CModelCardBackend : public CAlsaMidiBackend {
public:
  explicit CModelCardBackend(CRawMidiCalls& calls) : CAlsaMidiBackend(calls) {}

protected:
  std::string DeviceKey(int nDeviceId, bool) override { return nDeviceId == 0 ? "hw:9,0,0" : ""; }
  bool IsDeviceKey(int nDeviceId, bool bInput, const std::string& strKey) override {
    return nDeviceId == 0 && DeviceKey(nDeviceId, bInput) == strKey;
  }
};

class AlsaStreamTest : public testing::Test {
protected:
  static void Proc(CMidiInHandle*, unsigned nMsg, void* pInstance, uintptr_t nParam1,
                   uintptr_t) {
    auto* pTest = static_cast<AlsaStreamTest*>(pInstance);
    if (nMsg != MIDI_IN_LONGDATA)
      return;
    const auto* pHeader = reinterpret_cast<const MidiHeader*>(nParam1);
    {
      std::lock_guard<std::mutex> guard(pTest->m_lock);
      pTest->m_received.assign(pHeader->pData, pHeader->pData + pHeader->nBytesRecorded);
    }
    pTest->m_arrived.Set();
  }

  // Sends one message through the output, opened for it as every message is.
  int Send(const std::vector<uint8_t>& bytes) {
    CMidiOutHandle* hOut = nullptr;
    if (m_backend.OutOpen(&hOut, 0) != MIDI_OK)
      return MIDI_FAILED;
    MidiHeader header{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 0, 0};
    int nResult = m_backend.OutPrepareHeader(hOut, &header);
    if (nResult == MIDI_OK)
      nResult = m_backend.OutLongMsg(hOut, &header);
    EXPECT_EQ(m_backend.OutClose(hOut), MIDI_OK);
    return nResult;
  }

  CModelRawMidi m_kernel;
  CModelCardBackend m_backend{m_kernel};
  std::mutex m_lock;
  std::vector<uint8_t> m_received;
  CEvent m_arrived;
};

// The request goes out as soon as the input is open; a reply that comes
// before the reader first polls must be there when it does.
TEST_F(AlsaStreamTest, ReplyBeforeTheReadersFirstPollIsKept) {
  m_kernel.HoldReader();
  CMidiInHandle* hIn = nullptr;
  ASSERT_EQ(m_backend.InOpen(&hIn, 0, &Proc, this), MIDI_OK);
  std::vector<uint8_t> buffer(64);
  MidiHeader header{buffer.data(), uint32_t(buffer.size()), 0, 0};
  ASSERT_EQ(m_backend.InPrepareHeader(hIn, &header), MIDI_OK);
  ASSERT_EQ(m_backend.InAddBuffer(hIn, &header), MIDI_OK);
  ASSERT_EQ(m_backend.InStart(hIn), MIDI_OK);
  const std::vector<uint8_t> reply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x53, 0x00,
                                      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};
  m_kernel.Arrive(reply);
  m_kernel.ReleaseReader();
  EXPECT_TRUE(m_arrived.Wait(WAIT_BOUND_MS));
  EXPECT_EQ(m_backend.InReset(hIn), MIDI_OK);
  EXPECT_EQ(m_backend.InClose(hIn), MIDI_OK);
  EXPECT_EQ(m_kernel.m_nDropped, 0u);
  std::lock_guard<std::mutex> guard(m_lock);
  EXPECT_EQ(m_received, reply);
}

// The output's buffer takes every message the updater sends in one write,
// so no write laps the kernel's ring: the identity request, a data block,
// the largest block request. A kernel that refuses the size keeps its own:
// long messages then go in pieces, still whole, and the drain ends.
TEST_F(AlsaStreamTest, EachMessageGoesOutInOneWrite) {
  const struct {
    size_t nLargestBuffer;
    size_t nBuffer;
    std::vector<size_t> pieces; // of a 10,551-byte block
  } kernels[] = {
      {1024 * 1024, RAWMIDI_OUTPUT_BUFFER_SIZE, {10551}},
      {4096, 4096, {4096, 4096, 2359}},
  };
  for (const auto& kernel : kernels) {
    SCOPED_TRACE(kernel.nLargestBuffer);
    m_kernel.m_nLargestBuffer = kernel.nLargestBuffer;
    m_kernel.m_writes.clear();
    const std::vector<uint8_t> block = PatternSysEx(10551);
    ASSERT_EQ(Send(block), MIDI_OK);
    EXPECT_EQ(m_kernel.m_nOutputBuffer, kernel.nBuffer);
    std::vector<size_t> pieces;
    std::vector<uint8_t> sent;
    for (const std::vector<uint8_t>& write : m_kernel.m_writes) {
      pieces.push_back(write.size());
      sent.insert(sent.end(), write.begin(), write.end());
    }
    EXPECT_EQ(pieces, kernel.pieces);
    EXPECT_EQ(sent, block);
  }
  m_kernel.m_nLargestBuffer = 1024 * 1024;
  for (const size_t nCount : {size_t(6), size_t(18742), RAWMIDI_OUTPUT_BUFFER_SIZE}) {
    SCOPED_TRACE(nCount);
    m_kernel.m_writes.clear();
    const std::vector<uint8_t> message = PatternSysEx(nCount);
    ASSERT_EQ(Send(message), MIDI_OK);
    ASSERT_EQ(m_kernel.m_writes.size(), 1u);
    EXPECT_EQ(m_kernel.m_writes[0], message);
  }
}

// Both directions go through the same checks. On a machine without ports the inner loop never
// runs, yet the refusals after it are still tested.
TEST(AlsaMidi, ListsTheMachinesPortsWithoutError) {
  CAlsaMidiBackend backend;
  for (const bool bInput : {true, false}) {
    SCOPED_TRACE(bInput ? "input" : "output");
    const int nCount = bInput ? backend.InGetNumDevs() : backend.OutGetNumDevs();
    ASSERT_GE(nCount, 0);
    for (int nId = 0; nId < nCount; ++nId) {
      EXPECT_FALSE((bInput ? backend.InGetDevName(nId) : backend.OutGetDevName(nId)).empty());
      EXPECT_TRUE(bInput ? backend.InMayBeRealDevice(nId) : backend.OutMayBeRealDevice(nId));
    }
    // Ids run from 0 to nCount - 1, so nCount is the first one past the list; -1 tests the other
    // end.
    EXPECT_FALSE(bInput ? backend.InMayBeRealDevice(nCount) : backend.OutMayBeRealDevice(nCount));
    EXPECT_TRUE((bInput ? backend.InGetDevName(-1) : backend.OutGetDevName(-1)).empty());
  }
  // Neither open succeeds, so there is no handle to close.
  CMidiInHandle* hIn = nullptr;
  EXPECT_EQ(backend.InOpen(&hIn, backend.InGetNumDevs(), nullptr, nullptr), MIDI_NO_SUCH_DEVICE);
  CMidiOutHandle* hOut = nullptr;
  EXPECT_EQ(backend.OutOpen(&hOut, -1), MIDI_NO_SUCH_DEVICE);
}

} // namespace

#endif
