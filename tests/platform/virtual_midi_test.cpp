/*
 * Drives a simulated MIDI backend through the calls a real driver gets, and then a list that joins
 * several such backends under one numbering. Bytes take one of two paths: OutLongMsg calls the
 * attached device model directly, while Transmit hands bytes to a backend thread that fills the
 * input's buffer and runs its callback. An input receives SysEx only after open, arm and start, in
 * that order. Data shared with the backend thread is read under the input's lock, and waits end on
 * arrival rather than after a fixed sleep. Injected failures and call counts show which step was
 * refused and which backend was reached.
 */
#include "platform/midi_driver_list.h"
#include "platform/virtual/virtual_midi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An upper bound, not a delay: a wait returns as soon as its condition holds, so only a failing
// test takes this long.
constexpr uint32_t WAIT_MS = 10000;

// What a device model received, with the threads it was called on.
class CRecordingModel : public CVirtualDeviceModel {
public:
  // Copies the bytes, since the buffer belongs to the sender. It takes no lock: the tests send
  // from their own thread, or join the sending thread before they read the lists.
  void OnLongMsg(const uint8_t* pData, uint32_t nCount) override {
    m_messages.emplace_back(pData, pData + nCount);
    m_threads.push_back(std::this_thread::get_id());
  }

  // Entry i here and entry i of m_threads come from the same call.
  std::vector<std::vector<uint8_t>> m_messages;
  std::vector<std::thread::id> m_threads;
};

// An open input with one buffer, re-armed in the callback as the input port
// does, recording what arrives and on which thread.
class CTestInput {
public:
  // Opens the device but queues no buffer. The result is kept in m_nOpen for the test to check, as
  // a constructor cannot return it. The driver is given the addresses of this object and its
  // buffer, so the object must stay where it is, and the driver must outlive it.
  CTestInput(CMidiDriver& driver, int nDevice) : m_driver(driver) {
    m_header.pData = m_buffer;
    m_header.nBufferLength = sizeof m_buffer;
    m_nOpen = driver.InOpen(&m_hMidiIn, nDevice, &Proc, this);
  }
  // The order matters: reset makes the driver give up a queued buffer, and only then can the
  // header be unprepared and the handle closed. After a failed open there is no handle to release.
  ~CTestInput() {
    if (m_nOpen != MIDI_OK)
      return;
    m_driver.InStop(m_hMidiIn);
    m_driver.InReset(m_hMidiIn);
    m_driver.InUnprepareHeader(m_hMidiIn, &m_header);
    EXPECT_EQ(m_driver.InClose(m_hMidiIn), MIDI_OK);
  }

  // Runs again from the callback for each filled buffer, so it prepares a header that may be
  // prepared already. A failed prepare is returned at once and nothing is queued.
  int Arm() {
    int nResult = m_driver.InPrepareHeader(m_hMidiIn, &m_header);
    if (nResult == MIDI_OK)
      nResult = m_driver.InAddBuffer(m_hMidiIn, &m_header);
    return nResult;
  }

  // Waits until nCount messages (SysEx and short) have arrived.
  bool WaitFor(size_t nCount) {
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate is tested before the first sleep, so messages that came before the call count
    // too, and a spurious wake-up does not end the wait.
    return m_cond.wait_for(guard, std::chrono::milliseconds(WAIT_MS),
                           [&] { return m_arrived.size() >= nCount; });
  }

  // Returns a copy made under the lock, because the backend thread may append while the test
  // compares.
  std::vector<std::vector<uint8_t>> Arrived() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_arrived;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_threads;
  }

  CMidiDriver& m_driver;
  CMidiInHandle* m_hMidiIn = nullptr;
  int m_nOpen;

private:
  // Static because the driver takes a plain function pointer; pInstance carries the object that
  // the constructor passed to InOpen.
  static void Proc(CMidiInHandle* hMidiIn, unsigned nMsg, void* pInstance, uintptr_t nParam1,
                   uintptr_t) {
    auto* pThis = static_cast<CTestInput*>(pInstance);
    EXPECT_EQ(hMidiIn, pThis->m_hMidiIn);
    std::vector<uint8_t> bytes;
    if (nMsg == MIDI_IN_DATA) {
      // Keeps only the low byte of nParam1, which is enough for the one-byte F8 sent here.
      bytes = {uint8_t(nParam1)};
    } else {
      auto* pHeader = reinterpret_cast<MidiHeader*>(nParam1);
      // A buffer that comes back empty is neither logged nor re-armed. Re-arming it during the
      // destructor's reset would queue it again just before it is unprepared.
      if (pHeader->nBytesRecorded == 0)
        return;
      bytes.assign(pHeader->pData, pHeader->pData + pHeader->nBytesRecorded);
      // Comes after the copy, since the driver may overwrite the buffer once it is queued, and
      // before the message is logged, so that a test woken by WaitFor finds the buffer queued
      // again. m_lock is not held across the driver calls.
      pThis->Arm();
    }
    std::lock_guard<std::mutex> guard(pThis->m_lock);
    pThis->m_arrived.push_back(bytes);
    pThis->m_threads.push_back(std::this_thread::get_id());
    pThis->m_cond.notify_all();
  }

  // Longer than the longest message sent here, six bytes, so each SysEx fits in one buffer.
  uint8_t m_buffer[64] = {};
  MidiHeader m_header;
  std::mutex m_lock;
  std::condition_variable m_cond;
  // Grows in step with m_threads; m_lock guards both.
  std::vector<std::vector<uint8_t>> m_arrived;
  std::vector<std::thread::id> m_threads;
};

TEST(VirtualMidi, OpenRules) {
  CVirtualMidiBackend backend;
  EXPECT_EQ(backend.AddDevice("Korvex IN", "Korvex OUT"), 0);
  EXPECT_EQ(backend.AddDevice("Peer IN", "Peer OUT"), 1);
  EXPECT_EQ(backend.InGetNumDevs(), 2);
  EXPECT_EQ(backend.OutGetNumDevs(), 2);
  EXPECT_EQ(backend.InGetDevName(1), "Peer IN");
  EXPECT_EQ(backend.OutGetDevName(0), "Korvex OUT");
  EXPECT_EQ(backend.InGetDevName(2), "");
  EXPECT_FALSE(backend.InMayBeRealDevice(0));
  EXPECT_FALSE(backend.OutMayBeRealDevice(0));

  CMidiInHandle* hIn = nullptr;
  CMidiInHandle* hOther = nullptr;
  EXPECT_EQ(backend.InOpen(&hIn, -1, nullptr, nullptr), MIDI_NO_SUCH_DEVICE);
  EXPECT_EQ(backend.InOpen(&hIn, 2, nullptr, nullptr), MIDI_NO_SUCH_DEVICE);
  // A refused open leaves the caller's handle untouched.
  EXPECT_EQ(hIn, nullptr);
  ASSERT_EQ(backend.InOpen(&hIn, 0, nullptr, nullptr), MIDI_OK);
  EXPECT_EQ(hIn->m_pDriver, &backend);
  EXPECT_EQ(backend.InOpen(&hOther, 0, nullptr, nullptr), MIDI_ALREADY_OPEN);

  CMidiOutHandle* hOut = nullptr;
  CMidiOutHandle* hOutOther = nullptr;
  EXPECT_EQ(backend.OutOpen(&hOut, -1), MIDI_NO_SUCH_DEVICE);
  EXPECT_EQ(backend.OutOpen(&hOut, 2), MIDI_NO_SUCH_DEVICE);
  ASSERT_EQ(backend.OutOpen(&hOut, 0), MIDI_OK); // its OUT side is free
  EXPECT_EQ(backend.OutOpen(&hOutOther, 0), MIDI_ALREADY_OPEN);
  ASSERT_EQ(backend.OutOpen(&hOutOther, 1), MIDI_OK);

  // Closing frees the side for the next open; a closed handle is refused.
  EXPECT_EQ(backend.OutClose(hOut), MIDI_OK);
  // The closed handle is passed in again, so the backend must still recognise it rather than act
  // on it.
  EXPECT_EQ(backend.OutClose(hOut), MIDI_NOT_OPEN);
  EXPECT_EQ(backend.OutOpen(&hOut, 0), MIDI_OK);
  EXPECT_EQ(backend.InClose(hIn), MIDI_OK);
  EXPECT_EQ(backend.InStart(hIn), MIDI_NOT_OPEN);
  EXPECT_EQ(backend.InOpen(&hIn, 0, nullptr, nullptr), MIDI_OK);
  // Handles left open are released with the backend.
}

TEST(VirtualMidi, SendsReachTheModelOnTheSendersThread) {
  CVirtualMidiBackend backend;
  backend.AddDevice("IN", "OUT");
  CRecordingModel model;
  backend.Attach(0, &model);
  CMidiOutHandle* hOut = nullptr;
  ASSERT_EQ(backend.OutOpen(&hOut, 0), MIDI_OK);
  uint8_t message[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  MidiHeader header;
  header.pData = message;
  header.nBufferLength = sizeof message;
  // A new header lacks the prepared flag. The send is refused before the model is called, which is
  // why just one message is counted below.
  EXPECT_EQ(backend.OutLongMsg(hOut, &header), MIDI_NOT_PREPARED);
  ASSERT_EQ(backend.OutPrepareHeader(hOut, &header), MIDI_OK);
  std::thread sender([&] { EXPECT_EQ(backend.OutLongMsg(hOut, &header), MIDI_OK); });
  // Taken before the join, because a joined std::thread reports the id of no thread.
  const std::thread::id senderId = sender.get_id();
  sender.join();

  ASSERT_EQ(model.m_messages.size(), 1u);
  EXPECT_EQ(model.m_messages[0], std::vector<uint8_t>(message, message + sizeof message));
  EXPECT_EQ(model.m_threads[0], senderId);

  backend.Attach(0, nullptr);
  EXPECT_EQ(backend.OutLongMsg(hOut, &header), MIDI_OK); // nobody listens
  EXPECT_EQ(model.m_messages.size(), 1u);
}

TEST(VirtualMidi, TransmittedBytesArriveOnABackendThreadInOrder) {
  CVirtualMidiBackend backend;
  backend.AddDevice("IN", "OUT");
  CTestInput input(backend, 0);
  ASSERT_EQ(input.m_nOpen, MIDI_OK);
  ASSERT_EQ(input.Arm(), MIDI_OK);

  // Not started: what is transmitted is lost.
  backend.Transmit(0, {0xF0, 0x01, 0xF7});
  // Lets the early bytes be dropped before the input starts; otherwise they might still be pending
  // at InStart and be delivered after it.
  ASSERT_TRUE(backend.Flush(WAIT_MS));
  EXPECT_TRUE(input.Arrived().empty());

  ASSERT_EQ(backend.InStart(input.m_hMidiIn), MIDI_OK);
  // Read before the first Transmit, so the measured time cannot come out shorter than the 40 ms
  // delay.
  const auto before = std::chrono::steady_clock::now();
  // A later transmission with a shorter delay still comes after the first.
  backend.Transmit(0, {0xF0, 0x02, 0xF7}, 40);
  backend.Transmit(0, {0xF8});
  // One SysEx split over two transmissions: F0 03 and 04 F7 must arrive as a single F0 03 04 F7.
  // Four Transmit calls thus give three messages.
  backend.Transmit(0, {0xF0, 0x03}, 0);
  backend.Transmit(0, {0x04, 0xF7}, 0);
  ASSERT_TRUE(input.WaitFor(3));
  const auto elapsed = std::chrono::steady_clock::now() - before;
  EXPECT_GE(elapsed, std::chrono::milliseconds(40));
  // The second SysEx also shows that re-arming works, as the first one used up the only buffer.
  const std::vector<std::vector<uint8_t>> expected = {
      {0xF0, 0x02, 0xF7}, {0xF8}, {0xF0, 0x03, 0x04, 0xF7}};
  EXPECT_EQ(input.Arrived(), expected);
  for (std::thread::id id : input.Threads())
    EXPECT_NE(id, std::this_thread::get_id());
}

// Each device is a cable of its own: one device's slow answer holds up no
// other's.
TEST(VirtualMidi, NoDeviceWaitsForAnothersBytes) {
  CVirtualMidiBackend backend;
  backend.AddDevice("SLOW IN", "SLOW OUT");
  backend.AddDevice("IN", "OUT");
  CTestInput slow(backend, 0);
  CTestInput input(backend, 1);
  for (CTestInput* pInput : {&slow, &input}) {
    ASSERT_EQ(pInput->m_nOpen, MIDI_OK);
    ASSERT_EQ(pInput->Arm(), MIDI_OK);
    ASSERT_EQ(backend.InStart(pInput->m_hMidiIn), MIDI_OK);
  }
  // Ten times the wait bound, 100000 ms: if the devices shared one queue, the wait on the other
  // input would time out first.
  backend.Transmit(0, {0xF0, 0x01, 0xF7}, 10 * WAIT_MS);
  backend.Transmit(1, {0xF0, 0x02, 0xF7});
  ASSERT_TRUE(input.WaitFor(1));
  EXPECT_EQ(input.Arrived(), (std::vector<std::vector<uint8_t>>{{0xF0, 0x02, 0xF7}}));
  EXPECT_TRUE(slow.Arrived().empty());
}

TEST(VirtualMidi, ModelCanAnswerFromInsideTheSend) {
  // The simulated device replies from OnLongMsg; the reply comes back on the
  // backend's thread, not inside the send.
  struct CEcho : CVirtualDeviceModel {
    CVirtualMidiBackend* pBackend;
    void OnLongMsg(const uint8_t* pData, uint32_t nCount) override {
      // Runs while OutLongMsg is still on the stack, so the backend must not hold a lock here that
      // Transmit needs.
      pBackend->Transmit(0, pData, nCount);
    }
  };
  CVirtualMidiBackend backend;
  backend.AddDevice("IN", "OUT");
  CEcho echo;
  echo.pBackend = &backend;
  backend.Attach(0, &echo);
  CTestInput input(backend, 0);
  ASSERT_EQ(input.Arm(), MIDI_OK);
  ASSERT_EQ(backend.InStart(input.m_hMidiIn), MIDI_OK);
  CMidiOutHandle* hOut = nullptr;
  ASSERT_EQ(backend.OutOpen(&hOut, 0), MIDI_OK);
  uint8_t message[] = {0xF0, 0x52, 0x00, 0x53, 0x04, 0xF7};
  MidiHeader header;
  header.pData = message;
  header.nBufferLength = sizeof message;
  // Sets the flag directly instead of calling OutPrepareHeader; the flag is what OutLongMsg goes
  // by.
  header.nFlags = MIDI_HEADER_PREPARED;
  ASSERT_EQ(backend.OutLongMsg(hOut, &header), MIDI_OK);
  // The reply travels on the input side, so closing the output before it arrives must not lose it.
  EXPECT_EQ(backend.OutClose(hOut), MIDI_OK);
  ASSERT_TRUE(input.WaitFor(1));
  EXPECT_EQ(input.Arrived()[0], std::vector<uint8_t>(message, message + sizeof message));
  EXPECT_NE(input.Threads()[0], std::this_thread::get_id());
}

// Runs the whole input and output chains once and tells the first call
// that failed (-1 when none did).
struct ChainResult {
  // Cannot start at 0, which is the number of a real step.
  int nFailedStep = -1;
  int nResult = MIDI_OK;
};

// Only a failed open cuts a chain short. After other failures the remaining calls still run, so
// that the handles get closed for the next run.
ChainResult RunChains(CVirtualMidiBackend& backend) {
  ChainResult result;
  auto check = [&](MidiStep step, int nResult) {
    // Keeps the first failure only. When InPrepareHeader fails, for instance, a refusal of
    // InAddBuffer that follows from it must not replace it.
    if (nResult != MIDI_OK && result.nFailedStep < 0) {
      result.nFailedStep = int(step);
      result.nResult = nResult;
    }
    return nResult == MIDI_OK;
  };
  uint8_t buffer[16];
  MidiHeader inHeader;
  inHeader.pData = buffer;
  inHeader.nBufferLength = sizeof buffer;
  CMidiInHandle* hIn = nullptr;
  if (check(MidiStep::InOpen, backend.InOpen(&hIn, 0, nullptr, nullptr))) {
    check(MidiStep::InReset, backend.InReset(hIn));
    check(MidiStep::InPrepareHeader, backend.InPrepareHeader(hIn, &inHeader));
    check(MidiStep::InAddBuffer, backend.InAddBuffer(hIn, &inHeader));
    check(MidiStep::InStart, backend.InStart(hIn));
    check(MidiStep::InStop, backend.InStop(hIn));
    // Takes the queued buffer back before the unprepare. Its result goes unchecked because the
    // earlier reset is the one that meets an injected failure and uses it up.
    backend.InReset(hIn);
    check(MidiStep::InUnprepareHeader, backend.InUnprepareHeader(hIn, &inHeader));
    if (!check(MidiStep::InClose, backend.InClose(hIn))) {
      // Without this second close the next run would find the device already open.
      EXPECT_EQ(backend.InClose(hIn), MIDI_OK); // it stayed open
    }
  }
  uint8_t message[] = {0xF0, 0xF7};
  MidiHeader outHeader;
  outHeader.pData = message;
  outHeader.nBufferLength = sizeof message;
  CMidiOutHandle* hOut = nullptr;
  if (check(MidiStep::OutOpen, backend.OutOpen(&hOut, 0))) {
    check(MidiStep::OutPrepareHeader, backend.OutPrepareHeader(hOut, &outHeader));
    check(MidiStep::OutLongMsg, backend.OutLongMsg(hOut, &outHeader));
    if (!check(MidiStep::OutClose, backend.OutClose(hOut))) {
      EXPECT_EQ(backend.OutClose(hOut), MIDI_OK);
    }
  }
  return result;
}

TEST(VirtualMidi, EveryStepCanBeMadeToFail) {
  // Relies on the steps being numbered from 0 without gaps, with OutClose as the last.
  for (int nStep = 0; nStep <= int(MidiStep::OutClose); ++nStep) {
    const MidiStep step = MidiStep(nStep);
    CVirtualMidiBackend backend;
    backend.AddDevice("IN", "OUT");
    CRecordingModel model;
    backend.Attach(0, &model);
    backend.Fail(step, 1);
    const ChainResult failed = RunChains(backend);
    EXPECT_EQ(failed.nFailedStep, nStep);
    EXPECT_NE(failed.nResult, MIDI_OK);
    // A failed step did none of its work: nothing was sent past it.
    const bool bLongLost = step == MidiStep::OutOpen || step == MidiStep::OutPrepareHeader ||
                           step == MidiStep::OutLongMsg;
    // Failures on the input side, and of OutClose, leave the count at 1: the output chain runs
    // regardless, and the close comes after the send.
    EXPECT_EQ(model.m_messages.size(), bLongLost ? 0u : 1u) << nStep;
    // The failure was used up: the next run goes through.
    const ChainResult again = RunChains(backend);
    EXPECT_EQ(again.nFailedStep, -1) << nStep;
    // A lower bound, as some steps are called more than once per run: InReset twice in each, and a
    // failed close is repeated.
    EXPECT_GE(backend.CallCount(step), 2) << nStep;
  }
}

TEST(VirtualMidi, FailCountsDownAndCallsAreCounted) {
  CVirtualMidiBackend backend;
  backend.AddDevice("IN", "OUT");
  backend.Fail(MidiStep::OutOpen, 2);
  CMidiOutHandle* hOut = nullptr;
  EXPECT_EQ(backend.OutOpen(&hOut, 0), MIDI_FAILED);
  EXPECT_EQ(backend.OutOpen(&hOut, 0), MIDI_FAILED);
  EXPECT_EQ(hOut, nullptr);
  EXPECT_EQ(backend.OutOpen(&hOut, 0), MIDI_OK);
  // Refused calls count as well: two failures and one success.
  EXPECT_EQ(backend.CallCount(MidiStep::OutOpen), 3);
  EXPECT_EQ(backend.CallCount(MidiStep::OutClose), 0);
  EXPECT_EQ(backend.OutClose(hOut), MIDI_OK);
}

TEST(MidiDriverList, DeviceIdIsAPositionInTheJoinedList) {
  CVirtualMidiBackend first;
  first.AddDevice("A0 IN", "A0 OUT");
  first.AddDevice("A1 IN", "A1 OUT");
  CVirtualMidiBackend empty;
  CVirtualMidiBackend second;
  second.AddDevice("B0 IN", "B0 OUT");
  CMidiDriverList list;
  list.Add(&first);
  // A backend without devices takes up no ids, so B0 directly follows A1 at position 2.
  list.Add(&empty);
  list.Add(&second);

  EXPECT_EQ(list.InGetNumDevs(), 3);
  EXPECT_EQ(list.OutGetNumDevs(), 3);
  EXPECT_EQ(list.InGetDevName(1), "A1 IN");
  EXPECT_EQ(list.InGetDevName(2), "B0 IN");
  EXPECT_EQ(list.OutGetDevName(2), "B0 OUT");
  EXPECT_EQ(list.InGetDevName(3), "");
  EXPECT_EQ(list.InGetDevName(-1), "");
  EXPECT_FALSE(list.InMayBeRealDevice(2));

  CMidiInHandle* hIn = nullptr;
  EXPECT_EQ(list.InOpen(&hIn, -1, nullptr, nullptr), MIDI_NO_SUCH_DEVICE);
  EXPECT_EQ(list.InOpen(&hIn, 3, nullptr, nullptr), MIDI_NO_SUCH_DEVICE);
  ASSERT_EQ(list.InOpen(&hIn, 2, nullptr, nullptr), MIDI_OK);
  EXPECT_EQ(hIn->m_pDriver, &second);
  CMidiInHandle* hDirect = nullptr;
  // Opening the second backend's device 0 directly is refused, which proves that list id 2 was
  // translated to that device.
  EXPECT_EQ(second.InOpen(&hDirect, 0, nullptr, nullptr), MIDI_ALREADY_OPEN);
  EXPECT_EQ(list.InStart(hIn), MIDI_OK);
  // Once open, a call is routed by the handle's own driver, not by an id.
  EXPECT_EQ(second.CallCount(MidiStep::InStart), 1);
  EXPECT_EQ(first.CallCount(MidiStep::InStart), 0);
  EXPECT_EQ(list.InClose(hIn), MIDI_OK);
  // A null handle names no driver to pass the call to, so the list has to answer by itself.
  EXPECT_EQ(list.InClose(nullptr), MIDI_NOT_OPEN);

  // Indexed by list id: 0 and 1 belong to the first backend, 2 to the second, hence the close
  // counts of 2 and 1 below.
  CVirtualMidiBackend* backends[] = {&first, &first, &second};
  for (int nId = 0; nId < 3; ++nId) {
    CMidiOutHandle* hOut = nullptr;
    ASSERT_EQ(list.OutOpen(&hOut, nId), MIDI_OK);
    EXPECT_EQ(hOut->m_pDriver, backends[nId]);
    EXPECT_EQ(list.OutClose(hOut), MIDI_OK);
  }
  EXPECT_EQ(first.CallCount(MidiStep::OutClose), 2);
  EXPECT_EQ(second.CallCount(MidiStep::OutClose), 1);
}

} // namespace
