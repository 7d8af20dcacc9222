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
  ~CRawMidiChannel() override { Close(); }

  // ALSA makes a rawmidi stream exclusive itself: no hold.
  int Open(const std::string& strKey, bool bInput, CPortHold&) override {
    snd_rawmidi_t* pRawMidi = nullptr;
    const int nError = snd_rawmidi_open(bInput ? &pRawMidi : nullptr,
                                        bInput ? nullptr : &pRawMidi, strKey.c_str(),
                                        SND_RAWMIDI_NONBLOCK);
    if (nError != 0)
      return nError < 0 ? nError : -EINVAL; // -EBUSY: another program has it
    // A stream with more descriptors than we wait on could never be waited for.
    const int nFds = snd_rawmidi_poll_descriptors_count(pRawMidi);
    if (nFds < 1 || size_t(nFds) > MAX_CHANNEL_FDS) {
      snd_rawmidi_close(pRawMidi);
      return -EINVAL;
    }
    m_pRawMidi = pRawMidi;
    m_bInput = bInput;
    if (!bInput) {
      snd_rawmidi_params_t* pParams;
      snd_rawmidi_params_alloca(&pParams);
      m_nBufferSize = snd_rawmidi_params_current(pRawMidi, pParams) == 0
                          ? snd_rawmidi_params_get_buffer_size(pParams)
                          : 0;
    }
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
    snd_rawmidi_status_t* pStatus;
    snd_rawmidi_status_alloca(&pStatus);
    const bool bGone = snd_rawmidi_status(m_pRawMidi, pStatus) != 0;
    const bool bQueued = !m_bInput && !bGone && snd_rawmidi_status_get_avail(pStatus) < m_nBufferSize;
    if (!(bGone || bQueued) || !CloseApart(m_pRawMidi))
      snd_rawmidi_close(m_pRawMidi);
    m_pRawMidi = nullptr;
  }
  size_t PollFds(short, pollfd* pFds) override {
    // The stream's own descriptors already wait for its direction.
    return size_t(std::max(0, snd_rawmidi_poll_descriptors(m_pRawMidi, pFds, MAX_CHANNEL_FDS)));
  }
  short Revents(pollfd* pFds, size_t nCount) override {
    unsigned short nEvents = 0;
    if (snd_rawmidi_poll_descriptors_revents(m_pRawMidi, pFds, unsigned(nCount), &nEvents) < 0)
      return POLLERR;
    return short(nEvents);
  }
  ssize_t Read(uint8_t* pData, size_t nCount) override {
    return snd_rawmidi_read(m_pRawMidi, pData, nCount);
  }
  ssize_t Write(const uint8_t* pData, size_t nCount) override {
    return snd_rawmidi_write(m_pRawMidi, pData, nCount);
  }
  // Waits until the output's buffer is empty. Not snd_rawmidi_drain: it
  // waits up to 10 s for bytes that can no longer leave once the device
  // has gone, noticing nothing; this asks the device every few ms.
  int Drain() override {
    snd_rawmidi_status_t* pStatus;
    snd_rawmidi_status_alloca(&pStatus);
    size_t nQueuedBefore = SIZE_MAX;
    uint32_t nStillMs = 0;
    for (;;) {
      if (const int nError = snd_rawmidi_status(m_pRawMidi, pStatus); nError < 0)
        return nError; // -ENODEV: the device has gone
      const size_t nAvail = snd_rawmidi_status_get_avail(pStatus);
      if (nAvail >= m_nBufferSize)
        return 0;
      const size_t nQueued = m_nBufferSize - nAvail;
      if (nQueued < nQueuedBefore) {
        nQueuedBefore = nQueued;
        nStillMs = 0;
      } else if ((nStillMs += DRAIN_CHECK_MS) >= WRITE_STALL_LIMIT_MS) {
        return -EIO; // nothing left for so long: as the kernel's drain says it
      }
      poll(nullptr, 0, int(DRAIN_CHECK_MS));
    }
  }

private:
  static void* CloseProc(void* pRawMidi) {
    snd_rawmidi_close(static_cast<snd_rawmidi_t*>(pRawMidi));
    return nullptr;
  }
  // Closes pRawMidi on a detached thread; false when none could start.
  static bool CloseApart(snd_rawmidi_t* pRawMidi) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
      return false;
    pthread_t thread;
    const bool bStarted = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                          pthread_create(&thread, &attr, &CloseProc, pRawMidi) == 0;
    pthread_attr_destroy(&attr);
    return bStarted;
  }

  // How often a drain asks how much is still queued.
  static constexpr uint32_t DRAIN_CHECK_MS = 2;

  snd_rawmidi_t* m_pRawMidi = nullptr;
  bool m_bInput = false;
  size_t m_nBufferSize = 0; // the output's buffer
};

void SilentErrorHandler(const char*, int, const char*, int, const char*, ...) {}

std::string HwName(int nCard, int nDevice, int nSub) {
  return "hw:" + std::to_string(nCard) + "," + std::to_string(nDevice) + "," +
         std::to_string(nSub);
}

} // namespace

CAlsaMidiBackend::CAlsaMidiBackend() { snd_lib_error_set_handler(&SilentErrorHandler); }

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
  return std::unique_ptr<CMidiByteChannel>(new (std::nothrow) CRawMidiChannel);
}
