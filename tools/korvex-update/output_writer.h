// What korvex-update writes for the record (its lines on standard output
// and error, the trace) goes out on threads of its own, one for each stream,
// through a bounded buffer for each, so that a reader who stops reading, a
// terminal held with Ctrl-S or a full disk holds up neither the device, nor
// the way out, nor another stream: standard error's words reach the owner
// while nobody reads standard output. Bytes that find no room, or whose
// stream has failed, are dropped and counted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// One stream as the writer has served it.
struct COutputStreamState {
  int nError = 0;           // errno of the write that failed, 0 while none has
  uint64_t nWritten = 0;    // bytes taken by the stream
  uint64_t nDropped = 0;    // bytes given and never written
  uint64_t nDroppedWrites = 0;
  uint64_t nQueuedWrites = 0; // writes queued and not yet written whole
};

class COutputWriter {
public:
  // Writes bytes to a stream (a file descriptor): the count written, or
  // -errno. The default is the system's write.
  using WriteFn = std::function<long long(int nStream, const char* pData, size_t nCount)>;
  static constexpr size_t DEFAULT_CAPACITY = 256 * 1024;

  explicit COutputWriter(size_t nCapacity = DEFAULT_CAPACITY, WriteFn write = WriteFn());
  // Drops what is still queued. A thread held in a write is left to the
  // process's end: nothing it could still do reaches this object.
  ~COutputWriter();
  COutputWriter(const COutputWriter&) = delete;
  COutputWriter& operator=(const COutputWriter&) = delete;

  // Queues the bytes, whole or not at all, for the stream; each stream is
  // written in the order of its calls, and two streams keep the order of
  // theirs unless the earlier one is held (it took nothing for a moment).
  // False when they were dropped: no room left in the stream's buffer
  // (bBeyondCapacity: a last few bytes may go past it), or the stream has
  // failed.
  bool Write(int nStream, std::string_view bytes, bool bBeyondCapacity = false);
  // Called on the stream's thread when its write fails, once for each
  // stream, under the writer's lock: it must call nothing of the writer.
  // Once this returns, the handler it replaced is not called.
  void SetFailureHandler(std::function<void(int nStream, int nError)> onFailure);
  // Waits until everything queued before the call has been written or
  // dropped: true then; false when the streams that still hold bytes were
  // each offered bytes and took none for nStallMs (counted from the call at
  // the earliest), or when nLimitMs passed (0xFFFFFFFF: no limit). Time a
  // stream's thread waits to run is no stall: a loaded machine is not a
  // stream that stopped. A stream given up so is not waited for again
  // until it takes bytes.
  bool Flush(uint32_t nStallMs, uint32_t nLimitMs = 0xFFFFFFFF);
  // As Flush for the one stream, but Cancel ends it too (false then): for a
  // message that waits for its line, which waits no more once the run is
  // being stopped.
  bool FlushUnlessCancelled(int nStream, uint32_t nStallMs);
  // Closes the descriptor when its stream's thread ends: never under a
  // write still under way.
  void CloseWhenDone(int fd);
  // Ends every FlushUnlessCancelled, now and later, at once; Flush still
  // waits for what is left to be written.
  void Cancel();
  // From now on nothing written stops the process: what would go to a
  // terminal of which this process is not the foreground (a job in the
  // background, with stty tostop) is dropped and counted, as after a
  // hang-up, instead of stopping it with SIGTTOU until someone types fg;
  // and SIGTTOU itself is ignored. Written to once the flash is erased.
  void NeverStopTheProcess();
  COutputStreamState State(int nStream);

  struct CShared;

private:
  // nStream -1: every stream.
  bool Wait(int nStream, uint32_t nStallMs, uint32_t nLimitMs, bool bCancellable);

  std::shared_ptr<CShared> m_pShared;
};
