// The kernels of the send path: the CRC beside zlib's, the 7-bit packing,
// and whole messages assembled and sent, with the allocations each message
// makes on the real backends; and the input queue under a flood.
#include "app/vantor_updator_dlg.h"
#include "bench/figures.h"
#include "bench/pty_pair.h"
#include "platform/posix/stream_midi.h"
#include "platform/virtual/virtual_midi.h"
#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/scripted_window.h"
#include "tests/support/sink_driver.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace {

void BM_Crc32NoFinal(benchmark::State& state) {
  const uint8_t* pImage = LocateFirmwareImage();
  for (auto _ : state)
    benchmark::DoNotOptimize(Crc32NoFinal(pImage, IMAGE_SIZE));
  state.SetBytesProcessed(int64_t(state.iterations()) * IMAGE_SIZE);
}
BENCHMARK(BM_Crc32NoFinal);

// The reference: zlib's CRC-32 of the same bytes (the complement of ours).
void BM_ZlibCrc32(benchmark::State& state) {
  const uint8_t* pImage = LocateFirmwareImage();
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0L, pImage, IMAGE_SIZE));
  state.SetBytesProcessed(int64_t(state.iterations()) * IMAGE_SIZE);
}
BENCHMARK(BM_ZlibCrc32);

void BM_Pack7(benchmark::State& state) {
  const uint8_t* pImage = LocateFirmwareImage();
  std::vector<uint8_t> packed(size_t(PackedLength(BLOCK_LENGTH)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Pack7(packed.data(), pImage, BLOCK_LENGTH));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * BLOCK_LENGTH);
}
BENCHMARK(BM_Pack7);

// A hub whose MIDI OUT list has selected nOutDevice of the driver.
struct CSendingHub {
  CSendingHub(CMidiDriver& driver, int nOutDevice) : dlg(driver, window, 1) {
    dlg.FillPortLists();
    dlg.m_cmbMidiOut.SetCurSel(nOutDevice);
  }
  CScriptedWindow window;
  CVantorUpdatorDlg dlg;
};

// One block of the update, assembled and sent per iteration; strWhat names
// its allocations per block.
void SendBlocks(benchmark::State& state, CVantorUpdatorDlg& dlg, const std::string& strWhat) {
  // The device's first open makes its handle once; counted from the next.
  dlg.SendBlock(int32_t(FLASH_BASE), BLOCK_LENGTH);
  int64_t nBlock = 0;
  int nAllocations = 0;
  for (auto _ : state) {
    BeginCountingAllocations();
    dlg.SendBlock(int32_t(FLASH_BASE + uint32_t(nBlock % 35) * BLOCK_LENGTH), BLOCK_LENGTH);
    nAllocations += EndCountingAllocations();
    ++nBlock;
  }
  state.SetBytesProcessed(nBlock * BLOCK_LENGTH);
  ReportCount(state, strWhat, "allocs_per_msg", double(nAllocations) / double(nBlock ? nBlock : 1), 0);
}

void BM_SendBlockDiscarding(benchmark::State& state) {
  CSinkDriver driver;
  CSendingHub hub(driver, 0);
  SendBlocks(state, hub.dlg, "allocations per block sent: discarding driver");
  if (driver.m_nMessages != int(state.iterations()) + 1)
    state.SkipWithError("not every block reached the output");
}
BENCHMARK(BM_SendBlockDiscarding);

// Takes every message and keeps nothing.
class CDiscardingModel : public CVirtualDeviceModel {
public:
  void OnLongMsg(const uint8_t*, uint32_t nCount) override {
    m_nBytes += nCount;
    ++m_nMessages;
  }
  uint64_t m_nBytes = 0;
  int64_t m_nMessages = 0;
};

// A hub sending to a virtual device that discards what it takes. The device
// exists before the hub lists the ports, so that it is the one selected.
struct CVirtualSink {
  CVirtualSink() { backend.Attach(nDevice, &model); }
  ~CVirtualSink() { backend.Attach(nDevice, nullptr); }
  CVirtualMidiBackend backend;
  CDiscardingModel model;
  const int nDevice = backend.AddDevice("Sink", "Sink");
  CSendingHub hub{backend, nDevice};
};

void BM_SendBlockVirtual(benchmark::State& state) {
  CVirtualSink sink;
  SendBlocks(state, sink.hub.dlg, "allocations per block sent: virtual backend");
  if (sink.model.m_nBytes != (uint64_t(state.iterations()) + 1) * 10551)
    state.SkipWithError("not every block reached the device");
}
BENCHMARK(BM_SendBlockVirtual);

// state.range(0): the line's bytes per millisecond, 0 for as fast as it goes.
void BM_SendBlockStream(benchmark::State& state) {
  CDrainedPty pty(size_t(state.range(0)));
  if (!pty.IsOpen()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  CStreamMidiBackend backend;
  CSendingHub hub(backend, backend.AddPort(pty.Path()));
  SendBlocks(state, hub.dlg,
             "allocations per block sent: stream backend (pty), line at " +
                 (state.range(0) ? std::to_string(state.range(0)) + " bytes/ms" : std::string("full speed")));
}
BENCHMARK(BM_SendBlockStream)->Arg(0);
// A line slower than the program: a block finds it full again and again.
BENCHMARK(BM_SendBlockStream)->Arg(512)->Iterations(50)->Unit(benchmark::kMillisecond);

// Allocations of every kind of message the program sends, through each
// backend: assembly and send, the output port's open and close included.
// Returns how many messages were sent; strWhat names the allocations per
// message.
int64_t CountPerMessage(benchmark::State& state, CVantorUpdatorDlg& dlg, const std::string& strWhat) {
  const std::vector<std::function<void()>> sends = {
      [&] { dlg.SendIdentityRequest(); },
      [&] { dlg.SendIdentityReply(); },
      [&] { dlg.SendReply(0); },
      [&] { dlg.SendErase(); },
      [&] { dlg.SendFinish(); },
      [&] { dlg.SendBlock(int32_t(FLASH_BASE), BLOCK_LENGTH); },
      [&] { dlg.SendBlock(int32_t(FLASH_END) - 5120, 5120); },
  };
  sends[0](); // the device's first open makes its handle once; counted from the next
  int64_t nMessages = 0;
  int64_t nAllocations = 0;
  for (auto _ : state) {
    for (const auto& send : sends) {
      BeginCountingAllocations();
      send();
      nAllocations += EndCountingAllocations();
      ++nMessages;
    }
  }
  ReportCount(state, strWhat, "allocs_per_msg", double(nAllocations) / double(nMessages ? nMessages : 1), 0);
  return nMessages + 1;
}

void BM_MessagesVirtual(benchmark::State& state) {
  CVirtualSink sink;
  if (CountPerMessage(state, sink.hub.dlg, "allocations per message sent: virtual backend") !=
      sink.model.m_nMessages)
    state.SkipWithError("not every message reached the device");
}
BENCHMARK(BM_MessagesVirtual);

void BM_MessagesStream(benchmark::State& state) {
  CDrainedPty pty;
  if (!pty.IsOpen()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  CStreamMidiBackend backend;
  backend.AddPort(pty.Path());
  CSendingHub hub(backend, 0);
  CountPerMessage(state, hub.dlg, "allocations per message sent: stream backend (pty)");
}
BENCHMARK(BM_MessagesStream);

// The input port's queue under a flood: one small SysEx message appended
// and the oldest taken, with state.range(0) messages queued all along. The
// time per message must not grow with the queue.
void BM_SysExQueueFlood(benchmark::State& state) {
  CSinkDriver driver;
  CDxMidiIn midiIn(driver);
  uint8_t abyEmpty[] = {SYSEX_START, SYSEX_END};
  MidiHeader header;
  header.pData = abyEmpty;
  header.nBufferLength = header.nBytesRecorded = sizeof abyEmpty;
  auto Append = [&] {
    header.nFlags = MIDI_HEADER_DONE;
    CDxMidiIn::MidiInProc(nullptr, MIDI_IN_LONGDATA, &midiIn, reinterpret_cast<uintptr_t>(&header),
                          0);
  };
  for (int64_t i = 0; i < state.range(0); ++i)
    Append();
  for (auto _ : state) {
    Append();
    midiIn.PopSysEx();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SysExQueueFlood)->RangeMultiplier(10)->Range(10, 100000);

} // namespace
