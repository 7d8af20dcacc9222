/*
 * Checks CMidiInEngine, which takes raw MIDI bytes through Feed and calls back with short
 * messages, or with SysEx collected in buffers lent to it. The fixture plays the caller: Arm
 * prepares and queues a buffer, and OnMessage records each callback and may queue the buffer
 * again. The tests take the engine through Start, Feed, Stop, Reset and Close and check which
 * buffer comes back, with what count, flags and message. A buffer still queued makes Close fail,
 * so Reset has to come first.
 */
#include "platform/midi_in_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t BUFFER_SIZE = 8192;

// A copy of the header's state at the time of the callback. Once the buffer is armed again, later
// input can overwrite its bytes, count and flags.
struct Handback {
  unsigned nMsg;
  MidiHeader* pHeader;
  uint32_t nCount;
  uint32_t nFlags;
  std::vector<uint8_t> bytes;
  int nRearm = -1; // what AddBuffer said when the callback re-armed it
};

// The header points into the vector beside it and the engine is given the header's address, so a
// Buffer must stay where it is while it is queued.
struct Buffer {
  explicit Buffer(uint32_t nSize) : bytes(nSize) {
    header.pData = bytes.data();
    header.nBufferLength = nSize;
  }
  std::vector<uint8_t> bytes;
  MidiHeader header;
};

class MidiInEngineTest : public testing::Test {
protected:
  // The fixture passes itself as the instance pointer, which is how a plain function gets back to
  // the running test.
  static void Proc(CMidiInHandle*, unsigned nMsg, void* pInstance, uintptr_t nParam1,
                   uintptr_t) {
    static_cast<MidiInEngineTest*>(pInstance)->OnMessage(nMsg, nParam1);
  }

  void OnMessage(unsigned nMsg, uintptr_t nParam1) {
    if (nMsg == MIDI_IN_DATA) {
      m_shorts.push_back(uint32_t(nParam1));
      return;
    }
    // For the long messages the parameter is the header's address, for MIDI_IN_DATA it is the
    // packed message itself.
    auto* pHeader = reinterpret_cast<MidiHeader*>(nParam1);
    m_handbacks.push_back({nMsg, pHeader, pHeader->nBytesRecorded, pHeader->nFlags,
                           {pHeader->pData, pHeader->pData + pHeader->nBytesRecorded}});
    // Re-arm as the input port does: from inside the callback.
    if (m_bRearm && pHeader->nBytesRecorded > 0) {
      EXPECT_EQ(m_engine.PrepareHeader(pHeader), MIDI_OK);
      m_handbacks.back().nRearm = m_engine.AddBuffer(pHeader);
    }
  }

  MidiHeader* Arm(uint32_t nSize = BUFFER_SIZE) {
    // Held by pointer, so the headers already queued keep their addresses when the vector grows.
    m_buffers.push_back(std::make_unique<Buffer>(nSize));
    MidiHeader* pHeader = &m_buffers.back()->header;
    EXPECT_EQ(m_engine.PrepareHeader(pHeader), MIDI_OK);
    EXPECT_EQ(m_engine.AddBuffer(pHeader), MIDI_OK);
    return pHeader;
  }

  void Feed(const std::vector<uint8_t>& bytes) { m_engine.Feed(bytes.data(), bytes.size()); }

  static std::vector<uint8_t> LongSysEx(size_t nTotal) {
    std::vector<uint8_t> bytes(nTotal, 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
  }

  CMidiInEngine m_engine{nullptr, &Proc, this};
  bool m_bRearm = false;
  std::vector<std::unique_ptr<Buffer>> m_buffers;
  std::vector<Handback> m_handbacks;
  std::vector<uint32_t> m_shorts;
};

TEST_F(MidiInEngineTest, SysExCompletesItsBufferAtF7) {
  MidiHeader* pFirst = Arm();
  MidiHeader* pSecond = Arm();
  ASSERT_EQ(m_engine.Start(), MIDI_OK);
  const std::vector<uint8_t> reply = {0xF0, 0x52, 0x00, 0x53, 0x00, 0x00, 0xF7};
  // F8 arrives in the middle of the SysEx but is reported as a short message, so the buffer holds
  // 7 bytes and not 8. The closing F0 01 opens another message, which shows where the next bytes
  // go.
  Feed({0xF0, 0x52, 0x00, 0xF8, 0x53, 0x00, 0x00, 0xF7, 0x90, 0x3C, 0x64, 0xF0, 0x01});

  ASSERT_EQ(m_handbacks.size(), 1u);
  EXPECT_EQ(m_handbacks[0].nMsg, MIDI_IN_LONGDATA);
  EXPECT_EQ(m_handbacks[0].pHeader, pFirst);
  EXPECT_EQ(m_handbacks[0].nCount, 7u);
  EXPECT_EQ(m_handbacks[0].bytes, reply);
  EXPECT_TRUE(m_handbacks[0].nFlags & MIDI_HEADER_DONE);
  EXPECT_FALSE(m_handbacks[0].nFlags & MIDI_HEADER_QUEUED);
  EXPECT_EQ(m_shorts, (std::vector<uint32_t>{0xF8, 0x643C90}));
  // The next message goes into the next buffer held.
  EXPECT_EQ(pSecond->nBytesRecorded, 2u);
  EXPECT_EQ(m_engine.Reset(), MIDI_OK);
}

TEST_F(MidiInEngineTest, FullBufferCompletesAndTheMessageGoesOnInTheNext) {
  // One buffer serves the whole message: 8192 bytes fill it, the callback arms it again, and the
  // remaining 808 land in it from the start. Without the re-arm there would be no room for them.
  m_bRearm = true;
  Arm();
  ASSERT_EQ(m_engine.Start(), MIDI_OK);
  const std::vector<uint8_t> message = LongSysEx(9000);
  Feed(message);

  ASSERT_EQ(m_handbacks.size(), 2u);
  EXPECT_EQ(m_handbacks[0].nMsg, MIDI_IN_LONGDATA);
  EXPECT_EQ(m_handbacks[0].nCount, BUFFER_SIZE);
  EXPECT_EQ(m_handbacks[0].bytes.front(), 0xF0);
  EXPECT_EQ(m_handbacks[0].nRearm, MIDI_OK);
  EXPECT_EQ(m_handbacks[1].nMsg, MIDI_IN_LONGDATA);
  EXPECT_EQ(m_handbacks[1].nCount, 9000 - BUFFER_SIZE);
  // The second part carries no F0 of its own, so a receiver has to join the parts to get the
  // message.
  EXPECT_NE(m_handbacks[1].bytes.front(), 0xF0);
  EXPECT_EQ(m_handbacks[1].bytes.back(), 0xF7);
  std::vector<uint8_t> joined = m_handbacks[0].bytes;
  joined.insert(joined.end(), m_handbacks[1].bytes.begin(), m_handbacks[1].bytes.end());
  EXPECT_EQ(joined, message);

  // A message that fills a buffer exactly completes it once, not again at F7.
  m_handbacks.clear();
  Feed(LongSysEx(BUFFER_SIZE));
  ASSERT_EQ(m_handbacks.size(), 1u);
  EXPECT_EQ(m_handbacks[0].nCount, BUFFER_SIZE);
  EXPECT_EQ(m_engine.Reset(), MIDI_OK);
}

TEST_F(MidiInEngineTest, CutSysExComesBackAsLongErrorAndInputGoesOn) {
  m_bRearm = true;
  MidiHeader* pHeader = Arm();
  ASSERT_EQ(m_engine.Start(), MIDI_OK);
  // 80 cuts the first SysEx after F0 52 00, and those three bytes come back as the error. 80 01 02
  // then passes as 0x020180, and F0 7E F7 fills the same buffer, armed again by the callback.
  Feed({0xF0, 0x52, 0x00, 0x80, 0x01, 0x02, 0xF0, 0x7E, 0xF7});

  ASSERT_EQ(m_handbacks.size(), 2u);
  EXPECT_EQ(m_handbacks[0].nMsg, MIDI_IN_LONGERROR);
  EXPECT_EQ(m_handbacks[0].pHeader, pHeader);
  EXPECT_EQ(m_handbacks[0].nCount, 3u);
  EXPECT_TRUE(m_handbacks[0].nFlags & MIDI_HEADER_DONE);
  EXPECT_EQ(m_handbacks[1].nMsg, MIDI_IN_LONGDATA);
  EXPECT_EQ(m_handbacks[1].bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0xF7}));
  EXPECT_EQ(m_shorts, (std::vector<uint32_t>{0x020180}));
  EXPECT_EQ(m_engine.Reset(), MIDI_OK);
}

TEST_F(MidiInEngineTest, SysExWithoutBufferIsDroppedAndShortMessagesNeedStart) {
  Feed({0x90, 0x3C, 0x64}); // not started: nothing at all
  ASSERT_EQ(m_engine.Start(), MIDI_OK);
  Feed({0xF0, 0x01, 0x02, 0xF7, 0x90, 0x3C, 0x64});
  EXPECT_TRUE(m_handbacks.empty());
  EXPECT_EQ(m_shorts, (std::vector<uint32_t>{0x643C90}));

  // Arming in the middle of a message catches only its rest.
  Feed({0xF0, 0x01});
  MidiHeader* pHeader = Arm();
  // F0 01 found no buffer and is lost, so a buffer returned as MIDI_IN_LONGDATA need not begin
  // with F0.
  Feed({0x02, 0xF7});
  ASSERT_EQ(m_handbacks.size(), 1u);
  EXPECT_EQ(m_handbacks[0].pHeader, pHeader);
  EXPECT_EQ(m_handbacks[0].bytes, (std::vector<uint8_t>{0x02, 0xF7}));

  ASSERT_EQ(m_engine.Stop(), MIDI_OK);
  Feed({0x90, 0x3C, 0x64});
  // Still the one message from before Stop.
  EXPECT_EQ(m_shorts.size(), 1u);
}

TEST_F(MidiInEngineTest, StopHandsBackThePartialBufferAndKeepsEmptyOnes) {
  MidiHeader* pFirst = Arm();
  MidiHeader* pSecond = Arm();
  ASSERT_EQ(m_engine.Start(), MIDI_OK);
  Feed({0xF0, 0x52, 0x00});
  // The unfinished message comes back as ordinary data, not as an error, although no F7 was seen.
  ASSERT_EQ(m_engine.Stop(), MIDI_OK);

  ASSERT_EQ(m_handbacks.size(), 1u);
  EXPECT_EQ(m_handbacks[0].nMsg, MIDI_IN_LONGDATA);
  EXPECT_EQ(m_handbacks[0].pHeader, pFirst);
  EXPECT_EQ(m_handbacks[0].nCount, 3u);
  EXPECT_TRUE(m_handbacks[0].nFlags & MIDI_HEADER_DONE);
  EXPECT_EQ(m_engine.UnprepareHeader(pFirst), MIDI_OK);
  // Stop left the second buffer queued, so it can be neither unprepared nor left behind by Close.
  EXPECT_EQ(m_engine.UnprepareHeader(pSecond), MIDI_BUFFER_QUEUED);
  EXPECT_EQ(m_engine.Close(), MIDI_BUFFER_QUEUED);

  // A new start does not continue the message that was cut short.
  ASSERT_EQ(m_engine.Start(), MIDI_OK);
  // 01 F7 would finish the old message if it were still open. They are ignored, and F0 05 F7 goes
  // into the second buffer, which stayed queued through Stop.
  Feed({0x01, 0xF7, 0xF0, 0x05, 0xF7});
  ASSERT_EQ(m_handbacks.size(), 2u);
  EXPECT_EQ(m_handbacks[1].bytes, (std::vector<uint8_t>{0xF0, 0x05, 0xF7}));
}

TEST_F(MidiInEngineTest, ResetHandsBackEveryBufferBeforeItReturns) {
  m_bRearm = true; // refused during the reset, so that it ends
  MidiHeader* pFirst = Arm();
  MidiHeader* pSecond = Arm();
  ASSERT_EQ(m_engine.Start(), MIDI_OK);
  Feed({0xF0, 0x52});
  ASSERT_EQ(m_engine.Reset(), MIDI_OK);

  ASSERT_EQ(m_handbacks.size(), 2u);
  EXPECT_EQ(m_handbacks[0].pHeader, pFirst);
  EXPECT_EQ(m_handbacks[0].nCount, 2u);
  // The callback tried to arm the first buffer again and was refused. The second came back empty,
  // so no attempt was made for it.
  EXPECT_EQ(m_handbacks[0].nRearm, MIDI_FAILED);
  EXPECT_EQ(m_handbacks[1].pHeader, pSecond);
  EXPECT_EQ(m_handbacks[1].nCount, 0u);
  for (const Handback& h : m_handbacks) {
    EXPECT_EQ(h.nMsg, MIDI_IN_LONGDATA);
    EXPECT_TRUE(h.nFlags & MIDI_HEADER_DONE);
  }
  EXPECT_EQ(m_engine.UnprepareHeader(pFirst), MIDI_OK);
  EXPECT_EQ(m_engine.UnprepareHeader(pSecond), MIDI_OK);
  EXPECT_EQ(m_engine.Close(), MIDI_OK);
  // The header is no longer prepared either, so this result shows that the closed state is tested
  // first.
  EXPECT_EQ(m_engine.AddBuffer(pFirst), MIDI_NOT_OPEN);
}

TEST_F(MidiInEngineTest, BufferRulesAreChecked) {
  Buffer buffer(16);
  EXPECT_EQ(m_engine.AddBuffer(&buffer.header), MIDI_NOT_PREPARED);
  EXPECT_EQ(m_engine.PrepareHeader(&buffer.header), MIDI_OK);
  // Preparing twice is allowed; the callback relies on it when it re-arms a header that is still
  // prepared.
  EXPECT_EQ(m_engine.PrepareHeader(&buffer.header), MIDI_OK);
  EXPECT_EQ(m_engine.AddBuffer(&buffer.header), MIDI_OK);
  EXPECT_EQ(m_engine.AddBuffer(&buffer.header), MIDI_BUFFER_QUEUED);
  MidiHeader empty;
  EXPECT_EQ(m_engine.PrepareHeader(&empty), MIDI_FAILED);
  EXPECT_EQ(m_engine.AddBuffer(nullptr), MIDI_FAILED);
  // Takes the queued buffer back before the local Buffer goes out of scope.
  EXPECT_EQ(m_engine.Reset(), MIDI_OK);
}

TEST_F(MidiInEngineTest, NoCallbackAfterCloseReturns) {
  // A callback runs on the feeding thread while another thread closes: Close
  // waits for it, and input fed afterwards reaches nobody.
  std::mutex lock;
  std::condition_variable cond;
  bool bInCallback = false;
  bool bRelease = false;
  // Order is told by a shared counter, not by the clock: the callback's end and Close's return
  // each draw the next number.
  std::atomic<int> nSequence{0};
  std::atomic<int> nCallbackEnd{0};
  struct Context {
    std::mutex* pLock;
    std::condition_variable* pCond;
    bool* pbInCallback;
    bool* pbRelease;
    std::atomic<int>* pnSequence;
    std::atomic<int>* pnCallbackEnd;
    std::atomic<int> nCalls{0};
  } context{&lock, &cond, &bInCallback, &bRelease, &nSequence, &nCallbackEnd};
  auto proc = [](CMidiInHandle*, unsigned, void* pInstance, uintptr_t, uintptr_t) {
    auto* pContext = static_cast<Context*>(pInstance);
    ++pContext->nCalls;
    std::unique_lock<std::mutex> guard(*pContext->pLock);
    *pContext->pbInCallback = true;
    pContext->pCond->notify_all();
    // Waiting gives up the lock, so the test can see bInCallback, while the feeding thread stays
    // inside the callback.
    pContext->pCond->wait(guard, [&] { return *pContext->pbRelease; });
    *pContext->pnCallbackEnd = ++*pContext->pnSequence;
  };
  CMidiInEngine engine(nullptr, proc, &context);
  ASSERT_EQ(engine.Start(), MIDI_OK);
  std::thread feeder([&] {
    const uint8_t note[] = {0x90, 0x3C, 0x64};
    engine.Feed(note, sizeof note);
  });
  {
    // Close must not start before the callback has been entered, or the note might reach nobody
    // and there would be nothing to wait for.
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(cond.wait_for(guard, std::chrono::seconds(10), [&] { return bInCallback; }));
  }
  std::atomic<int> nCloseEnd{0};
  std::thread closer([&] {
    EXPECT_EQ(engine.Close(), MIDI_OK);
    nCloseEnd = ++nSequence;
  });
  {
    std::lock_guard<std::mutex> guard(lock);
    bRelease = true;
  }
  cond.notify_all();
  feeder.join();
  closer.join();
  // The callback draws 1 and Close 2. A Close that returned early could draw 1 and fail here.
  EXPECT_LT(nCallbackEnd.load(), nCloseEnd.load());
  const uint8_t more[] = {0x90, 0x3C, 0x64, 0xF8};
  engine.Feed(more, sizeof more);
  EXPECT_EQ(context.nCalls.load(), 1);
  EXPECT_EQ(engine.Start(), MIDI_NOT_OPEN);
}

} // namespace
