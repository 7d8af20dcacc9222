#include "platform/posix/channel_midi.h"

#include "platform/midi_in_engine.h"
#include "platform/posix/system.h"
#include "platform/thread.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

class CChannelMidiBackend::CChannelIn : public CMidiInHandle {
public:
  CChannelIn(CMidiDriver* pDriver, const std::string& strKey,
             std::unique_ptr<CMidiByteChannel> pChannel, MidiInProcFn pfnCallback, void* pInstance)
      : CMidiInHandle(pDriver), m_strKey(strKey), m_pChannel(std::move(pChannel)),
        m_engine(this, pfnCallback, pInstance) {}
  ~CChannelIn() override { End(); }

  // Starts the reader thread; false when the platform refused.
  bool Begin() {
    if (!OpenNonBlockingPipe(m_anWake)) {
      m_anWake[0] = m_anWake[1] = -1;
      return false;
    }
    return m_thread.Start(&CChannelIn::ReadProc, this);
  }

  // Wakes the reader thread and waits for it to end.
  void End() {
    if (m_anWake[1] >= 0) {
      const uint8_t byWake = 1;
      while (write(m_anWake[1], &byWake, 1) < 0 && errno == EINTR) {
      }
    }
    m_thread.Join();
    for (int& fd : m_anWake) {
      if (fd >= 0)
        close(fd);
      fd = -1;
    }
  }

  const std::string m_strKey;
  CPortHold m_hold; // released after the channel has closed
  const std::unique_ptr<CMidiByteChannel> m_pChannel;
  CMidiInEngine m_engine;

private:
  static unsigned ReadProc(void* pParam) {
    static_cast<CChannelIn*>(pParam)->ReadLoop();
    return 0;
  }

  void ReadLoop() {
    pollfd fds[MAX_CHANNEL_FDS + 1];
    const size_t nPortFds = m_pChannel->PollFds(POLLIN, fds);
    fds[nPortFds] = {m_anWake[0], POLLIN, 0};
    uint8_t abyData[1024];
    for (;;) {
      if (poll(fds, nPortFds + 1, -1) < 0) {
        if (errno == EINTR)
          continue;
        return;
      }
      if (fds[nPortFds].revents != 0)
        return;
      const short nEvents = m_pChannel->Revents(fds, nPortFds);
      bool bGone = false;
      if (nEvents & POLLIN) {
        const ssize_t nRead = m_pChannel->Read(abyData, sizeof abyData);
        if (nRead > 0)
          m_engine.Feed(abyData, size_t(nRead));
        else
          bGone = nRead != -EAGAIN && nRead != -EINTR;
      } else {
        bGone = (nEvents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
      }
      // A port that has gone (a pty whose other side closed, a device
      // unplugged) would report itself for ever: say so once, then wait
      // only for the wake.
      if (bGone) {
        for (size_t i = 0; i < nPortFds; ++i)
          fds[i].fd = -1;
        m_engine.ReportGone();
      }
    }
  }

  int m_anWake[2] = {-1, -1};
  CThread m_thread;
};

class CChannelMidiBackend::CChannelOut : public CMidiOutHandle {
public:
  CChannelOut(CMidiDriver* pDriver, const std::string& strKey,
              std::unique_ptr<CMidiByteChannel> pChannel)
      : CMidiOutHandle(pDriver), m_strKey(strKey), m_pChannel(std::move(pChannel)) {
    if (!OpenNonBlockingPipe(m_anStop))
      m_anStop[0] = m_anStop[1] = -1;
  }
  ~CChannelOut() override {
    for (int fd : m_anStop)
      if (fd >= 0)
        close(fd);
  }
  // Stops every send, the one under way included: its pipe's read end
  // stays readable from then on.
  void Stop() {
    m_bStopped = true;
    const uint8_t byStop = 1;
    while (m_anStop[1] >= 0 && write(m_anStop[1], &byStop, 1) < 0 && errno == EINTR) {
    }
  }
  const std::string m_strKey;
  std::atomic<bool> m_bStopped{false};
  int m_anStop[2] = {-1, -1};
  // Held while the channel opens or closes, so that an open of the device
  // waits until a close under way has ended; the backend's lock is not,
  // so that the opens and closes of other devices go on meanwhile. Taken
  // before the backend's lock.
  std::mutex m_openLock;
  // Taken at the first open and kept between messages, so that no other
  // updater takes the port between two of them; under m_openLock.
  CPortHold m_hold;
  const std::unique_ptr<CMidiByteChannel> m_pChannel;
  // Changed under both locks, read under either.
  bool m_bOpen = false;
  bool m_bWasOpen = false; // opened once: a device that cannot open now has gone
};

namespace {
// The errors of a device that is no longer there: unplugged, switched off,
// its line hung up, its node removed.
bool IsGoneError(int nError) {
  return nError == -EIO || nError == -ENXIO || nError == -ENODEV || nError == -ENOENT ||
         nError == -EPIPE || nError == -ESHUTDOWN;
}

// A channel's Open has failed with nError: why, as the driver says it. Only
// a device that was open before can have gone.
int OpenResult(int nError, bool bWasOpen) {
  if (nError == -EBUSY)
    return MIDI_ALREADY_OPEN; // another program has it
  return bWasOpen && IsGoneError(nError) ? MIDI_DEVICE_GONE : MIDI_FAILED;
}
} // namespace

CChannelMidiBackend::~CChannelMidiBackend() {
  // Handles still open are the backend's to release; the owners' buffers
  // are not touched.
  for (CChannelIn* pIn : m_ins)
    delete pIn;
  for (CChannelOut* pOut : m_outs)
    delete pOut;
}

void CChannelMidiBackend::SetSendStallLimit(uint32_t nMs) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_nStallLimitMs = nMs;
}

void CChannelMidiBackend::StopSends(int nDeviceId) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (CChannelOut* pOut = OutputOf(nDeviceId))
    pOut->Stop();
}

void CChannelMidiBackend::ReleaseOutput(int nDeviceId) {
  CChannelOut* pOut = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (CChannelOut* pMade : m_outs)
      if (IsDeviceKey(nDeviceId, false, pMade->m_strKey))
        pOut = pMade;
  }
  if (!pOut)
    return;
  // Made outputs live as long as the backend.
  std::lock_guard<std::mutex> open(pOut->m_openLock);
  if (!pOut->m_bOpen)
    pOut->m_hold.Release();
}

CChannelMidiBackend::CChannelOut* CChannelMidiBackend::OutputOf(int nDeviceId) {
  for (CChannelOut* pMade : m_outs)
    if (IsDeviceKey(nDeviceId, false, pMade->m_strKey))
      return pMade;
  const std::string strKey = DeviceKey(nDeviceId, false);
  if (strKey.empty())
    return nullptr;
  std::unique_ptr<CMidiByteChannel> pChannel = NewChannel();
  if (!pChannel)
    return nullptr;
  CChannelOut* pOut = new (std::nothrow) CChannelOut(this, strKey, std::move(pChannel));
  if (pOut)
    m_outs.push_back(pOut);
  return pOut;
}

CChannelMidiBackend::CChannelIn* CChannelMidiBackend::FindIn(CMidiInHandle* hMidiIn) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = std::find(m_ins.begin(), m_ins.end(), hMidiIn);
  return hMidiIn && it != m_ins.end() ? *it : nullptr;
}

CMidiInEngine* CChannelMidiBackend::FindEngine(CMidiInHandle* hMidiIn) {
  CChannelIn* pIn = FindIn(hMidiIn);
  return pIn ? &pIn->m_engine : nullptr;
}

CChannelMidiBackend::CChannelOut* CChannelMidiBackend::FindOpenOut(CMidiOutHandle* hMidiOut) {
  const auto it = std::find(m_outs.begin(), m_outs.end(), hMidiOut);
  return hMidiOut && it != m_outs.end() && (*it)->m_bOpen ? *it : nullptr;
}

CChannelMidiBackend::CChannelOut* CChannelMidiBackend::FindOut(CMidiOutHandle* hMidiOut) {
  std::lock_guard<std::mutex> guard(m_lock);
  return FindOpenOut(hMidiOut);
}

int CChannelMidiBackend::InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
                                void* pInstance) {
  if (!phMidiIn)
    return MIDI_FAILED;
  *phMidiIn = nullptr;
  const std::string strKey = DeviceKey(nDeviceId, true);
  if (strKey.empty())
    return MIDI_NO_SUCH_DEVICE;
  CChannelIn* pIn = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const CChannelIn* pOpen : m_ins)
      if (pOpen->m_strKey == strKey)
        return MIDI_ALREADY_OPEN;
    std::unique_ptr<CMidiByteChannel> pChannel = NewChannel();
    if (!pChannel)
      return MIDI_FAILED;
    pIn = new (std::nothrow) CChannelIn(this, strKey, std::move(pChannel), pfnCallback, pInstance);
    if (!pIn)
      return MIDI_FAILED;
    // Listed before it opens, so that a second open of the device is
    // refused, while the device opens outside the lock: other devices'
    // opens and sends go on meanwhile. Nobody has its handle yet.
    m_ins.push_back(pIn);
  }
  int nResult = MIDI_OK;
  const int nError = pIn->m_pChannel->Open(strKey, true, pIn->m_hold);
  if (nError != 0)
    nResult = OpenResult(nError, false);
  if (nResult == MIDI_OK && !pIn->Begin())
    nResult = MIDI_FAILED;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    NoteOpenFailure(strKey, true, nError, pIn->m_hold.FailureText());
    if (nResult != MIDI_OK)
      m_ins.erase(std::find(m_ins.begin(), m_ins.end(), pIn));
  }
  if (nResult != MIDI_OK) {
    delete pIn;
    return nResult;
  }
  *phMidiIn = pIn;
  return MIDI_OK;
}

int CChannelMidiBackend::InClose(CMidiInHandle* hMidiIn) {
  CChannelIn* pIn = FindIn(hMidiIn);
  if (!pIn)
    return MIDI_NOT_OPEN;
  // The engine waits for a running callback and refuses while it holds
  // buffers or when asked from a callback; once closed, the reader thread
  // feeds nothing and can be stopped.
  const int nResult = pIn->m_engine.Close();
  if (nResult != MIDI_OK)
    return nResult;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ins.erase(std::find(m_ins.begin(), m_ins.end(), pIn));
  }
  delete pIn;
  return MIDI_OK;
}

int CChannelMidiBackend::OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) {
  if (!phMidiOut)
    return MIDI_FAILED;
  *phMidiOut = nullptr;
  CChannelOut* pOut = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The device's first open makes its handle and channel.
    pOut = OutputOf(nDeviceId);
  }
  if (!pOut)
    return DeviceKey(nDeviceId, false).empty() ? MIDI_NO_SUCH_DEVICE : MIDI_FAILED;
  std::lock_guard<std::mutex> open(pOut->m_openLock);
  if (pOut->m_bOpen)
    return MIDI_ALREADY_OPEN;
  const int nError = pOut->m_pChannel->Open(pOut->m_strKey, false, pOut->m_hold);
  std::lock_guard<std::mutex> guard(m_lock);
  if (nError != 0) {
    NoteOpenFailure(pOut->m_strKey, false, nError, pOut->m_hold.FailureText());
    return OpenResult(nError, pOut->m_bWasOpen);
  }
  if (!m_openFailures.empty())
    NoteOpenFailure(pOut->m_strKey, false, 0);
  pOut->m_bOpen = pOut->m_bWasOpen = true;
  *phMidiOut = pOut;
  return MIDI_OK;
}

int CChannelMidiBackend::OutPrepareHeader(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  return PrepareOutHeader(FindOut(hMidiOut) != nullptr, pHeader);
}

int CChannelMidiBackend::WriteAll(CChannelOut& out, const uint8_t* pData, size_t nCount) {
  uint32_t nStallLimitMs;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    nStallLimitMs = m_nStallLimitMs;
  }
  CMidiByteChannel& channel = *out.m_pChannel;
  size_t nDone = 0;
  while (nDone < nCount) {
    if (out.m_bStopped)
      return MIDI_STOPPED;
    const ssize_t nWritten = channel.Write(pData + nDone, nCount - nDone);
    if (nWritten > 0) {
      nDone += size_t(nWritten);
      continue;
    }
    if (nWritten == -EINTR)
      continue;
    if (nWritten != -EAGAIN && nWritten != 0)
      return IsGoneError(int(nWritten)) ? MIDI_DEVICE_GONE : MIDI_FAILED;
    // The channel is full: wait until it takes bytes again, or the sends
    // are stopped.
    pollfd fds[MAX_CHANNEL_FDS + 1];
    const size_t nFds = channel.PollFds(POLLOUT, fds);
    fds[nFds] = {out.m_anStop[0], POLLIN, 0};
    const int nReady = poll(fds, nFds + 1, int(nStallLimitMs));
    if (nReady == 0)
      return MIDI_STALLED; // nothing moved within the limit
    if (nReady < 0) {
      if (errno == EINTR)
        continue;
      return MIDI_FAILED;
    }
    if (fds[nFds].revents != 0)
      return MIDI_STOPPED;
    const short nEvents = channel.Revents(fds, nFds);
    if (!(nEvents & POLLOUT) && (nEvents & (POLLERR | POLLHUP)))
      return MIDI_DEVICE_GONE;
    if (!(nEvents & POLLOUT) && (nEvents & POLLNVAL))
      return MIDI_FAILED;
  }
  const int nDrained = out.m_bStopped ? -ECANCELED : channel.Drain(nStallLimitMs, out.m_anStop[0]);
  if (nDrained == 0)
    return MIDI_OK;
  if (nDrained == -ECANCELED)
    return MIDI_STOPPED;
  return IsGoneError(nDrained) ? MIDI_DEVICE_GONE : MIDI_FAILED;
}

int CChannelMidiBackend::OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  CChannelOut* pOut = FindOut(hMidiOut);
  if (!pOut)
    return MIDI_NOT_OPEN;
  if (const int nResult = CheckPreparedHeader(pHeader); nResult != MIDI_OK)
    return nResult;
  const int nResult = WriteAll(*pOut, pHeader->pData, pHeader->nBufferLength);
  if (nResult == MIDI_OK)
    pHeader->nFlags |= MIDI_HEADER_DONE;
  return nResult;
}

int CChannelMidiBackend::OutClose(CMidiOutHandle* hMidiOut) {
  CChannelOut* pOut = FindOut(hMidiOut);
  if (!pOut)
    return MIDI_NOT_OPEN;
  // Under the device's open lock throughout, so that an open of the same
  // device waits until the channel is closed.
  std::lock_guard<std::mutex> open(pOut->m_openLock);
  if (!pOut->m_bOpen)
    return MIDI_NOT_OPEN; // closed meanwhile
  pOut->m_pChannel->Close();
  std::lock_guard<std::mutex> guard(m_lock);
  pOut->m_bOpen = false;
  return MIDI_OK;
}

void CChannelMidiBackend::NoteOpenFailure(const std::string& strKey, bool bInput, int nError,
                                          const std::string& strText) {
  for (auto it = m_openFailures.begin(); it != m_openFailures.end(); ++it)
    if (it->m_strKey == strKey && it->m_bInput == bInput) {
      if (nError == 0) {
        m_openFailures.erase(it);
      } else {
        it->m_nError = nError;
        it->m_strText = strText;
      }
      return;
    }
  if (nError != 0)
    m_openFailures.push_back({strKey, bInput, nError, strText});
}

std::string CChannelMidiBackend::SystemName(int nDeviceId, bool bInput) {
  return DeviceKey(nDeviceId, bInput);
}

std::string CChannelMidiBackend::OpenFailure(int nDeviceId, bool bInput) {
  const std::string strKey = DeviceKey(nDeviceId, bInput);
  std::lock_guard<std::mutex> guard(m_lock);
  for (const COpenFailure& failure : m_openFailures)
    if (failure.m_strKey == strKey && failure.m_bInput == bInput)
      return !failure.m_strText.empty() ? failure.m_strText : std::strerror(-failure.m_nError);
  return std::string();
}
