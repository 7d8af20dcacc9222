#include "platform/linux/alsa_midi.h"

#include "platform/port_names.h"

#include <alsa/asoundlib.h>

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

namespace {

// One rawmidi stream.
class CRawMidiChannel : public CMidiByteChannel {
public:
  explicit CRawMidiChannel(CRawMidiCalls& calls) : m_calls(calls) {}
  ~CRawMidiChannel() override { Close(); }

  // ALSA makes a rawmidi stream exclusive itself: no hold.
  int Open(const std::string& strKey, bool bInput, CPortHold&) override {
    snd_rawmidi_t* pRawMidi = nullptr;
    const int nError = m_calls.Open(&pRawMidi, bInput, strKey.c_str());
    if (nError != 0)
      return nError < 0 ? nError : -EINVAL; // -EBUSY: another program has it
    // A stream with more descriptors than we wait on could never be waited for.
    const int nFds = m_calls.PollDescriptorsCount(pRawMidi);
    int nResult = nFds < 1 || size_t(nFds) > MAX_CHANNEL_FDS ? -EINVAL : 0;
    if (nResult == 0)
      nResult = bInput ? Trigger(pRawMidi) : GiveOutputBuffer(pRawMidi);
    if (nResult != 0) {
      m_calls.Close(pRawMidi);
      return nResult;
    }
    m_pRawMidi = pRawMidi;
    m_bInput = bInput;
    return 0;
  }
  void Close() override {
    if (!m_pRawMidi)
      return;
    // Closing an output with bytes still queued (a send failed: its device
    // has gone, or takes nothing) waits in the kernel for them to leave, up
    // to 10 s, and the device's other direction cannot close meanwhile. So
    // such a close, and any close once the device has gone, runs on a
    // thread of its own (which the end of the process ends), never the
    // caller's.
    const ssize_t nAvail = m_calls.Avail(m_pRawMidi);
    const bool bGone = nAvail < 0;
    const bool bQueued = !m_bInput && !bGone && size_t(nAvail) < m_nBufferSize;
    if (!(bGone || bQueued) || !CloseApart())
      m_calls.Close(m_pRawMidi);
    m_pRawMidi = nullptr;
  }
  size_t PollFds(short, pollfd* pFds) override {
    // The stream's own descriptors already wait for its direction.
    return size_t(std::max(0, m_calls.PollDescriptors(m_pRawMidi, pFds, MAX_CHANNEL_FDS)));
  }
  short Revents(pollfd* pFds, size_t nCount) override {
    unsigned short nEvents = 0;
    if (m_calls.Revents(m_pRawMidi, pFds, unsigned(nCount), &nEvents) < 0)
      return POLLERR;
    return short(nEvents);
  }
  ssize_t Read(uint8_t* pData, size_t nCount) override {
    return m_calls.Read(m_pRawMidi, pData, nCount);
  }
  ssize_t Write(const uint8_t* pData, size_t nCount) override {
    return m_calls.Write(m_pRawMidi, pData, nCount);
  }
  // Waits until the output's buffer is empty. Not snd_rawmidi_drain: it
  // waits up to 10 s for bytes that can no longer leave once the device
  // has gone, noticing nothing; this asks the device every few ms.
  int Drain(uint32_t nStallMs, int fdStop) override {
    size_t nQueuedBefore = SIZE_MAX;
    uint32_t nStillMs = 0;
    for (;;) {
      const ssize_t nAvail = m_calls.Avail(m_pRawMidi);
      if (nAvail < 0)
        return int(nAvail); // -ENODEV: the device has gone
      if (size_t(nAvail) >= m_nBufferSize)
        return 0;
      const size_t nQueued = m_nBufferSize - size_t(nAvail);
      if (nQueued < nQueuedBefore) {
        nQueuedBefore = nQueued;
        nStillMs = 0;
      } else if ((nStillMs += DRAIN_CHECK_MS) >= nStallMs) {
        return -EIO; // nothing left for so long: as the kernel's drain says it
      }
      pollfd stop = {fdStop, POLLIN, 0};
      if (poll(&stop, 1, int(DRAIN_CHECK_MS)) > 0)
        return -ECANCELED;
    }
  }

private:
  // snd-usb-audio reads from its device from the open on, but drops what
  // arrives until the input is triggered, and the kernel triggers an input
  // only on a read or a poll (alsa-lib's open leaves it stopped). The
  // reader's first poll can come after the request has gone out and its
  // reply has been dropped, so the input is triggered here, before anyone
  // sends: a poll that waits for nothing, which takes no byte.
  int Trigger(snd_rawmidi_t* pRawMidi) {
    pollfd fds[MAX_CHANNEL_FDS];
    const int nFds = m_calls.PollDescriptors(pRawMidi, fds, MAX_CHANNEL_FDS);
    if (nFds < 1)
      return -EINVAL;
    while (m_calls.Poll(fds, nfds_t(nFds), 0) < 0)
      if (errno != EINTR)
        return -errno;
    return 0;
  }

  // The kernel's rawmidi write marks the new bytes ready before it copies
  // them into the ring (4,096 bytes unless asked), so a write into a ring
  // the device is still sending from can have its tail replaced by the
  // ring's bytes of one lap before. A ring that takes the whole message in
  // one write, while nothing is sending, leaves no lap. A kernel that
  // refuses the size keeps its own, and a long message goes in pieces.
  int GiveOutputBuffer(snd_rawmidi_t* pRawMidi) {
    m_calls.SetBufferSize(pRawMidi, RAWMIDI_OUTPUT_BUFFER_SIZE);
    const ssize_t nSize = m_calls.BufferSize(pRawMidi);
    if (nSize < 1)
      return nSize < 0 ? int(nSize) : -EINVAL;
    m_nBufferSize = size_t(nSize); // the drain waits until all of it is free
    return 0;
  }

  struct CCloseJob {
    CRawMidiCalls* m_pCalls;
    snd_rawmidi_t* m_pRawMidi;
  };
  static void* CloseProc(void* pParam) {
    const CCloseJob* pJob = static_cast<CCloseJob*>(pParam);
    pJob->m_pCalls->Close(pJob->m_pRawMidi);
    delete pJob;
    return nullptr;
  }
  // Closes the stream on a detached thread; false when none could start.
  bool CloseApart() {
    CCloseJob* pJob = new (std::nothrow) CCloseJob{&m_calls, m_pRawMidi};
    pthread_attr_t attr;
    if (!pJob || pthread_attr_init(&attr) != 0) {
      delete pJob;
      return false;
    }
    pthread_t thread;
    const bool bStarted = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                          pthread_create(&thread, &attr, &CloseProc, pJob) == 0;
    pthread_attr_destroy(&attr);
    if (!bStarted)
      delete pJob;
    return bStarted;
  }

  // How often a drain asks how much is still queued.
  static constexpr uint32_t DRAIN_CHECK_MS = 2;

  CRawMidiCalls& m_calls;
  snd_rawmidi_t* m_pRawMidi = nullptr;
  bool m_bInput = false;
  size_t m_nBufferSize = 0; // the output's buffer
};

// alsa-lib's own calls.
class CAlsaRawMidiCalls : public CRawMidiCalls {
public:
  int Open(snd_rawmidi_t** ppRawMidi, bool bInput, const char* pszName) override {
    return snd_rawmidi_open(bInput ? ppRawMidi : nullptr, bInput ? nullptr : ppRawMidi, pszName,
                            SND_RAWMIDI_NONBLOCK);
  }
  int Close(snd_rawmidi_t* pRawMidi) override { return snd_rawmidi_close(pRawMidi); }
  int PollDescriptorsCount(snd_rawmidi_t* pRawMidi) override {
    return snd_rawmidi_poll_descriptors_count(pRawMidi);
  }
  int PollDescriptors(snd_rawmidi_t* pRawMidi, pollfd* pFds, unsigned nSpace) override {
    return snd_rawmidi_poll_descriptors(pRawMidi, pFds, nSpace);
  }
  int Revents(snd_rawmidi_t* pRawMidi, pollfd* pFds, unsigned nCount,
              unsigned short* pnEvents) override {
    return snd_rawmidi_poll_descriptors_revents(pRawMidi, pFds, nCount, pnEvents);
  }
  int Poll(pollfd* pFds, nfds_t nCount, int nTimeoutMs) override {
    return poll(pFds, nCount, nTimeoutMs);
  }
  ssize_t Read(snd_rawmidi_t* pRawMidi, uint8_t* pData, size_t nCount) override {
    return snd_rawmidi_read(pRawMidi, pData, nCount);
  }
  ssize_t Write(snd_rawmidi_t* pRawMidi, const uint8_t* pData, size_t nCount) override {
    return snd_rawmidi_write(pRawMidi, pData, nCount);
  }
  ssize_t BufferSize(snd_rawmidi_t* pRawMidi) override {
    snd_rawmidi_params_t* pParams;
    snd_rawmidi_params_alloca(&pParams);
    const int nError = snd_rawmidi_params_current(pRawMidi, pParams);
    return nError < 0 ? nError : ssize_t(snd_rawmidi_params_get_buffer_size(pParams));
  }
  int SetBufferSize(snd_rawmidi_t* pRawMidi, size_t nSize) override {
    snd_rawmidi_params_t* pParams;
    snd_rawmidi_params_alloca(&pParams);
    int nError = snd_rawmidi_params_current(pRawMidi, pParams);
    if (nError == 0)
      nError = snd_rawmidi_params_set_buffer_size(pRawMidi, pParams, nSize);
    return nError == 0 ? snd_rawmidi_params(pRawMidi, pParams) : nError;
  }
  ssize_t Avail(snd_rawmidi_t* pRawMidi) override {
    snd_rawmidi_status_t* pStatus;
    snd_rawmidi_status_alloca(&pStatus);
    const int nError = snd_rawmidi_status(pRawMidi, pStatus);
    return nError < 0 ? nError : ssize_t(snd_rawmidi_status_get_avail(pStatus));
  }
};

void SilentErrorHandler(const char*, int, const char*, int, const char*, ...) {}

std::string HwName(int nCard, int nDevice, int nSub) {
  return "hw:" + std::to_string(nCard) + "," + std::to_string(nDevice) + "," +
         std::to_string(nSub);
}

} // namespace

CRawMidiCalls& AlsaRawMidiCalls() {
  // Never destroyed: a close on a thread of its own may still run as the
  // process ends.
  static CAlsaRawMidiCalls& s_calls = *new CAlsaRawMidiCalls;
  return s_calls;
}

CAlsaMidiBackend::CAlsaMidiBackend(CRawMidiCalls& calls) : m_calls(calls) {
  snd_lib_error_set_handler(&SilentErrorHandler);
}

int CAlsaMidiBackend::Rescan(bool bInput) {
  const snd_rawmidi_stream_t stream = bInput ? SND_RAWMIDI_STREAM_INPUT : SND_RAWMIDI_STREAM_OUTPUT;
  std::vector<CPort> ports;
  snd_rawmidi_info_t* pInfo = nullptr;
  if (snd_rawmidi_info_malloc(&pInfo) == 0) {
    int nCard = -1;
    while (snd_card_next(&nCard) == 0 && nCard >= 0) {
      snd_ctl_t* pCtl = nullptr;
      if (snd_ctl_open(&pCtl, ("hw:" + std::to_string(nCard)).c_str(), 0) != 0)
        continue;
      int nDevice = -1;
      while (snd_ctl_rawmidi_next_device(pCtl, &nDevice) == 0 && nDevice >= 0) {
        snd_rawmidi_info_set_device(pInfo, unsigned(nDevice));
        snd_rawmidi_info_set_subdevice(pInfo, 0);
        snd_rawmidi_info_set_stream(pInfo, stream);
        if (snd_ctl_rawmidi_info(pCtl, pInfo) != 0)
          continue; // no subdevice in this direction
        const std::string strDeviceName = snd_rawmidi_info_get_name(pInfo);
        const unsigned nSubs = snd_rawmidi_info_get_subdevices_count(pInfo);
        for (unsigned nSub = 0; nSub < nSubs; ++nSub) {
          snd_rawmidi_info_set_subdevice(pInfo, nSub);
          if (snd_ctl_rawmidi_info(pCtl, pInfo) != 0)
            continue;
          // One subdevice goes by its device's name; several by their own.
          std::string strName = strDeviceName;
          if (nSubs > 1) {
            strName = snd_rawmidi_info_get_subdevice_name(pInfo);
            if (strName.empty())
              strName = strDeviceName + " " + std::to_string(nSub + 1);
          }
          ports.push_back({HwName(nCard, nDevice, int(nSub)), strName});
        }
      }
      snd_ctl_close(pCtl);
    }
    snd_rawmidi_info_free(pInfo);
  }
  std::vector<std::string> names;
  for (const CPort& port : ports)
    names.push_back(port.m_strName);
  NumberIdenticalNames(names);
  for (size_t i = 0; i < ports.size(); ++i)
    ports[i].m_strName = std::move(names[i]);
  std::lock_guard<std::mutex> guard(m_lock);
  (bInput ? m_ins : m_outs) = std::move(ports);
  return int((bInput ? m_ins : m_outs).size());
}

const CAlsaMidiBackend::CPort* CAlsaMidiBackend::Find(int nDeviceId, bool bInput) const {
  const std::vector<CPort>& ports = bInput ? m_ins : m_outs;
  return nDeviceId >= 0 && size_t(nDeviceId) < ports.size() ? &ports[size_t(nDeviceId)] : nullptr;
}

CAlsaMidiBackend::CPort CAlsaMidiBackend::Port(int nDeviceId, bool bInput) {
  std::lock_guard<std::mutex> guard(m_lock);
  const CPort* pPort = Find(nDeviceId, bInput);
  return pPort ? *pPort : CPort();
}

int CAlsaMidiBackend::InGetNumDevs() { return Rescan(true); }

std::string CAlsaMidiBackend::InGetDevName(int nDeviceId) { return Port(nDeviceId, true).m_strName; }

bool CAlsaMidiBackend::InMayBeRealDevice(int nDeviceId) { return !DeviceKey(nDeviceId, true).empty(); }

int CAlsaMidiBackend::OutGetNumDevs() { return Rescan(false); }

std::string CAlsaMidiBackend::OutGetDevName(int nDeviceId) { return Port(nDeviceId, false).m_strName; }

bool CAlsaMidiBackend::OutMayBeRealDevice(int nDeviceId) { return !DeviceKey(nDeviceId, false).empty(); }

std::string CAlsaMidiBackend::DeviceKey(int nDeviceId, bool bInput) {
  return Port(nDeviceId, bInput).m_strHwName;
}

bool CAlsaMidiBackend::IsDeviceKey(int nDeviceId, bool bInput, const std::string& strKey) {
  std::lock_guard<std::mutex> guard(m_lock);
  const CPort* pPort = Find(nDeviceId, bInput);
  return pPort && pPort->m_strHwName == strKey;
}

std::unique_ptr<CMidiByteChannel> CAlsaMidiBackend::NewChannel() {
  return std::unique_ptr<CMidiByteChannel>(new (std::nothrow) CRawMidiChannel(m_calls));
}
