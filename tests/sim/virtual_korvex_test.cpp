/*
 * Runs a simulated device and a hand-written MIDI client on one virtual backend and checks a
 * request and its reply from both ends. The request goes out through SendLong, and the reply
 * arrives in Callback, which files it in CInput under a lock. The test sleeps on the condition
 * variable until a long message is there, then compares it with what the simulator says it sent.
 */
#include "sim/virtual_korvex.h"

#include "sim_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// What the program's input receives.
struct CInput {
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Bytes> m_sysEx;
  std::vector<uint32_t> m_shortMsgs;

  // pInstance is the pointer given to InOpen. For long data nParam1 carries the header's address,
  // for short data the message itself. The bytes are copied because the buffer belongs to the
  // test. A header returned with 0 bytes recorded is no message and is left out.
  static void Callback(CMidiInHandle*, unsigned nMsg, void* pInstance, uintptr_t nParam1,
                       uintptr_t) {
    CInput& input = *static_cast<CInput*>(pInstance);
    std::lock_guard<std::mutex> lock(input.m_lock);
    if (nMsg == MIDI_IN_DATA) {
      input.m_shortMsgs.push_back(static_cast<uint32_t>(nParam1));
    } else if (nMsg == MIDI_IN_LONGDATA) {
      const MidiHeader* pHeader = reinterpret_cast<const MidiHeader*>(nParam1);
      if (pHeader->nBytesRecorded != 0)
        input.m_sysEx.emplace_back(pHeader->pData, pHeader->pData + pHeader->nBytesRecorded);
    }
    input.m_changed.notify_all();
  }
};

// Takes the message by value because the header needs a pointer to writable bytes that stay put
// until the port is closed. A failed ASSERT leaves only this function; the calling test goes on.
void SendLong(CVirtualMidiBackend& backend, int nDevice, Bytes msg) {
  CMidiOutHandle* hOut = nullptr;
  ASSERT_EQ(backend.OutOpen(&hOut, nDevice), MIDI_OK);
  MidiHeader header;
  header.pData = msg.data();
  header.nBufferLength = static_cast<uint32_t>(msg.size());
  ASSERT_EQ(backend.OutPrepareHeader(hOut, &header), MIDI_OK);
  EXPECT_EQ(backend.OutLongMsg(hOut, &header), MIDI_OK);
  EXPECT_EQ(backend.OutClose(hOut), MIDI_OK);
}

// The program's identity request reaches the simulator through the OUT side,
// and its reply comes back on the IN side, whole, with the real-time bytes
// that it carried on the wire delivered as short messages.
TEST(VirtualKorvex, AnswersThroughTheVirtualBackend) {
  CVirtualMidiBackend backend;
  const int nDevice = backend.AddDevice("Korvex In", "Korvex Out");
  CKorvexSimOptions options;
  // The two F8 bytes expected below depend on this spacing and on the length of the reply.
  options.m_nRealTimeEvery = 5;
  options.m_anDelayMs[SIM_MSG_IDENTITY] = 5;
  CVirtualKorvex korvex(backend, nDevice, options);

  CInput input;
  CMidiInHandle* hIn = nullptr;
  ASSERT_EQ(backend.InOpen(&hIn, nDevice, &CInput::Callback, &input), MIDI_OK);
  // The input holds pointers to this buffer and header from InAddBuffer until the reset and
  // unprepare at the end, so both must live that long.
  uint8_t abyBuffer[8192];
  MidiHeader header;
  header.pData = abyBuffer;
  header.nBufferLength = sizeof(abyBuffer);
  ASSERT_EQ(backend.InPrepareHeader(hIn, &header), MIDI_OK);
  ASSERT_EQ(backend.InAddBuffer(hIn, &header), MIDI_OK);
  ASSERT_EQ(backend.InStart(hIn), MIDI_OK);

  SendLong(backend, nDevice, IDENTITY_REQUEST_MSG);
  {
    std::unique_lock<std::mutex> lock(input.m_lock);
    // The wait ends on the long message alone. The short messages are checked under the same lock
    // without another wait, so they must have arrived before it.
    EXPECT_TRUE(input.m_changed.wait_for(lock, std::chrono::seconds(10),
                                         [&] { return !input.m_sysEx.empty(); }));
    ASSERT_EQ(input.m_sysEx.size(), 1u);
    EXPECT_EQ(input.m_sysEx[0], korvex.Sim().Sent().at(0));
    EXPECT_EQ(input.m_shortMsgs, (std::vector<uint32_t>{0xF8, 0xF8}));
  }
  EXPECT_EQ(korvex.Sim().Received(), std::vector<Bytes>{IDENTITY_REQUEST_MSG});

  // The block above has released m_lock by now; a callback made during the reset needs it.
  EXPECT_EQ(backend.InReset(hIn), MIDI_OK);
  EXPECT_EQ(backend.InUnprepareHeader(hIn, &header), MIDI_OK);
  EXPECT_EQ(backend.InClose(hIn), MIDI_OK);
}

} // namespace
