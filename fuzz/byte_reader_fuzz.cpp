// Feeds arbitrary bytes, split at a position taken from the input, to an
// input engine whose buffers are re-armed in the callback (as the input port
// does), and checks what comes back: counts within the buffer, SysEx
// buffers holding no stray status bytes, a buffer that does not begin with
// F0 only after a full one, and the same result for the split and the whole
// stream.
#include "fuzz/fuzz_checks.h"
#include "platform/midi_in_engine.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// What a callback delivered; a buffer's bytes are in the run's m_bytes from
// nOffset on.
struct Event {
  unsigned nMsg;
  uint32_t nParam;
  size_t nOffset;
  bool operator==(const Event&) const = default;
};

class CRun {
public:
  CRun(size_t nBuffers, uint32_t nBufferSize)
      : m_storage(new uint8_t[nBuffers * nBufferSize]), m_headers(nBuffers) {
    // Few allocations per input: one block for all buffers, room for the
    // events of a typical input.
    m_events.reserve(256);
    m_bytes.reserve(4096);
    for (size_t i = 0; i < nBuffers; ++i) {
      m_headers[i].pData = m_storage.get() + i * nBufferSize;
      m_headers[i].nBufferLength = nBufferSize;
      Check(m_engine.PrepareHeader(&m_headers[i]) == MIDI_OK);
      Check(m_engine.AddBuffer(&m_headers[i]) == MIDI_OK);
    }
    Check(m_engine.Start() == MIDI_OK);
  }

  void Feed(const uint8_t* pData, size_t nCount) { m_engine.Feed(pData, nCount); }

  // Stops, resets and closes; every buffer must be back by then.
  void Finish() {
    m_bFinishing = true;
    Check(m_engine.Stop() == MIDI_OK);
    Check(m_engine.Reset() == MIDI_OK);
    for (MidiHeader& header : m_headers)
      Check(m_engine.UnprepareHeader(&header) == MIDI_OK);
    Check(m_engine.Close() == MIDI_OK);
  }

  std::vector<Event> m_events;
  std::vector<uint8_t> m_bytes; // every buffer's bytes, one after another

private:
  static void Proc(CMidiInHandle*, unsigned nMsg, void* pInstance, uintptr_t nParam1,
                   uintptr_t) {
    static_cast<CRun*>(pInstance)->OnMessage(nMsg, nParam1);
  }

  void OnMessage(unsigned nMsg, uintptr_t nParam1) {
    if (nMsg == MIDI_IN_DATA) {
      const uint32_t nShort = uint32_t(nParam1);
      Check(nParam1 <= 0xFFFFFF && (nShort & 0x80) && !(nShort & 0x808000));
      m_events.push_back({nMsg, nShort, m_bytes.size()});
      return;
    }
    Check(nMsg == MIDI_IN_LONGDATA || nMsg == MIDI_IN_LONGERROR);
    auto* pHeader = reinterpret_cast<MidiHeader*>(nParam1);
    Check(pHeader >= m_headers.data() && pHeader < m_headers.data() + m_headers.size());
    Check((pHeader->nFlags & MIDI_HEADER_DONE) && !(pHeader->nFlags & MIDI_HEADER_QUEUED));
    const uint32_t nCount = pHeader->nBytesRecorded;
    Check(nCount <= pHeader->nBufferLength);
    const uint8_t* p = pHeader->pData;
    m_events.push_back({nMsg, nCount, m_bytes.size()});
    const size_t nAt = m_bytes.size();
    m_bytes.resize(nAt + nCount);
    std::memcpy(m_bytes.data() + nAt, p, nCount);
    if (nCount == 0) {
      Check(m_bFinishing && nMsg == MIDI_IN_LONGDATA); // only a reset returns empty buffers
      return;
    }
    // Only F0 first and F7 last may be status bytes.
    const uint8_t byFirst = p[0], byLast = p[nCount - 1];
    Check(byFirst < 0x80 || byFirst == 0xF0 || (nCount == 1 && byFirst == 0xF7));
    Check(nCount == 1 || byLast < 0x80 || byLast == 0xF7);
    Check(nCount < 3 || !HasStatusByte(p + 1, nCount - 2));
    const bool bEnded = p[nCount - 1] == 0xF7;
    const bool bFull = nCount == pHeader->nBufferLength;
    if (nMsg == MIDI_IN_LONGERROR)
      Check(!bEnded);
    else if (!m_bFinishing)
      Check(bEnded || bFull);
    // A piece without F0 carries on a message that filled the buffer before.
    if (p[0] != 0xF0)
      Check(m_bContinues);
    m_bContinues = nMsg == MIDI_IN_LONGDATA && bFull && !bEnded;
    Check(m_engine.PrepareHeader(pHeader) == MIDI_OK);
    Check(m_engine.AddBuffer(pHeader) == MIDI_OK || m_bFinishing);
  }

  std::unique_ptr<uint8_t[]> m_storage; // filled only as bytes arrive
  std::vector<MidiHeader> m_headers;
  CMidiInEngine m_engine{nullptr, &Proc, this};
  bool m_bContinues = false;
  bool m_bFinishing = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 3)
    return 0;
  // Small buffers reach the full-buffer paths with short inputs.
  const uint32_t nBufferSize = pData[0] == 0xFF ? 8192 : 1 + pData[0] % 32;
  const size_t nBuffers = 1 + pData[1] % 3;
  const uint8_t* pStream = pData + 3;
  const size_t nStream = nSize - 3;
  const size_t nSplit = nStream == 0 ? 0 : pData[2] * nStream / 255;

  CRun split(nBuffers, nBufferSize);
  split.Feed(pStream, nSplit);
  split.Feed(pStream + nSplit, nStream - nSplit);
  split.Finish();

  CRun whole(nBuffers, nBufferSize);
  whole.Feed(pStream, nStream);
  whole.Finish();
  Check(split.m_events == whole.m_events && split.m_bytes == whole.m_bytes);
  return 0;
}
