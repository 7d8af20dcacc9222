#include "platform/windows/winmm_midi.h"

#include "platform/port_names.h"
#include "platform/windows/wide_text.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Wine's WinMM takes a free slot of its handle table without a lock: two
// opens at once on two threads can both get the same handle, so that the
// calls of one reach the device the other opened, while its own device is
// never started and its input is dropped. Its ALSA driver also counts the
// open inputs without a lock. So every open and close of the process (the
// --all devices' threads, each with its ports) goes one at a time; on
// Windows it costs nothing that shows.
std::mutex g_openLock;

template <class Fn> MMRESULT OneAtATime(Fn fn) {
  std::lock_guard<std::mutex> guard(g_openLock);
  return fn();
}

// The platform's result as ours.
int FromMmResult(MMRESULT nResult) {
  switch (nResult) {
  case MMSYSERR_NOERROR:
    return MIDI_OK;
  case MMSYSERR_BADDEVICEID:
    return MIDI_NO_SUCH_DEVICE;
  case MMSYSERR_ALLOCATED:
    return MIDI_ALREADY_OPEN;
  case MMSYSERR_INVALHANDLE:
    return MIDI_NOT_OPEN;
  case MIDIERR_UNPREPARED:
    return MIDI_NOT_PREPARED;
  case MIDIERR_STILLPLAYING:
    return MIDI_BUFFER_QUEUED;
  default:
    return MIDI_FAILED;
  }
}

// The input handle whose callback runs on this thread, if any.
thread_local const void* t_pInCallback = nullptr;

} // namespace

// An open input device. Each owner buffer that is prepared has a platform
// header here whose dwUser leads back to it.
class CWinMmMidiBackend::CWinMmIn : public CMidiInHandle {
public:
  // Allocated one by one, because the platform and dwUser hold its address while it is prepared:
  // growth of m_buffers moves the pointers, not the records.
  struct CBuffer {
    MidiHeader* pHeader;
    MIDIHDR hdr;
  };

  CWinMmIn(CMidiDriver* pDriver, MidiInProcFn pfnCallback, void* pInstance)
      : CMidiInHandle(pDriver), m_pfnCallback(pfnCallback), m_pInstance(pInstance) {}

  // The result is used after the lock is released. It stays valid until Remove, which
  // InUnprepareHeader calls once the platform has let go of the header.
  CBuffer* Find(const MidiHeader* pHeader) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const std::unique_ptr<CBuffer>& pBuffer : m_buffers)
      if (pBuffer->pHeader == pHeader)
        return pBuffer.get();
    return nullptr;
  }
  void Add(std::unique_ptr<CBuffer> pBuffer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_buffers.push_back(std::move(pBuffer));
  }
  void Remove(const CBuffer* pBuffer) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_buffers, [&](const std::unique_ptr<CBuffer>& p) { return p.get() == pBuffer; });
  }

  // nInstance is the CWinMmIn that InOpen passed. The thread's mark stays set while the owner's
  // code runs, which is how InClose recognises a close from inside the callback.
  static void CALLBACK MidiInCallback(HMIDIIN, UINT nMsg, DWORD_PTR nInstance, DWORD_PTR nParam1,
                                      DWORD_PTR nParam2) {
    auto* pIn = reinterpret_cast<CWinMmIn*>(nInstance);
    t_pInCallback = pIn;
    pIn->OnMessage(nMsg, nParam1, nParam2);
    t_pInCallback = nullptr;
  }

  HMIDIIN m_hMidiIn = nullptr;

private:
  void OnMessage(UINT nMsg, DWORD_PTR nParam1, DWORD_PTR nParam2) {
    switch (nMsg) {
    case MIM_DATA:
      // nParam1 holds the packed short message and nParam2 its time in milliseconds since the
      // input was started.
      m_pfnCallback(this, MIDI_IN_DATA, m_pInstance, nParam1, nParam2);
      break;
    case MIM_LONGDATA:
    case MIM_LONGERROR: {
      const auto* pHdr = reinterpret_cast<const MIDIHDR*>(nParam1);
      MidiHeader* pHeader = reinterpret_cast<CBuffer*>(pHdr->dwUser)->pHeader;
      pHeader->nBytesRecorded = pHdr->dwBytesRecorded;
      // The flags change before the owner's callback, which may queue the same buffer again:
      // written afterwards, they would wipe out the new QUEUED flag.
      pHeader->nFlags = (pHeader->nFlags & ~MIDI_HEADER_QUEUED) | MIDI_HEADER_DONE;
      m_pfnCallback(this, nMsg == MIM_LONGDATA ? MIDI_IN_LONGDATA : MIDI_IN_LONGERROR, m_pInstance,
                    reinterpret_cast<uintptr_t>(pHeader), nParam2);
      break;
    }
    default: // open, close, errors of short messages
      break;
    }
  }

  const MidiInProcFn m_pfnCallback;
  void* const m_pInstance;
  std::mutex m_lock; // guards m_buffers; never held across a platform call
  std::vector<std::unique_ptr<CBuffer>> m_buffers;
};

// An open output device. A long message goes out through the one platform
// header here, and the send waits on the device's event until it is done.
class CWinMmMidiBackend::CWinMmOut : public CMidiOutHandle {
public:
  explicit CWinMmOut(CMidiDriver* pDriver) : CMidiOutHandle(pDriver) {}
  // An open device must be closed before this runs, since the platform signals the event until
  // then.
  ~CWinMmOut() override {
    if (m_hDone)
      CloseHandle(m_hDone);
  }

  HMIDIOUT m_hMidiOut = nullptr;
  HANDLE m_hDone = nullptr; // signalled by the platform when a buffer is done
  MIDIHDR m_hdr = {};
};

CWinMmMidiBackend::~CWinMmMidiBackend() {
  for (CWinMmIn* pIn : m_ins) {
    midiInReset(pIn->m_hMidiIn);
    OneAtATime([&] { return m_calls.pfnInClose(pIn->m_hMidiIn); });
    delete pIn;
  }
  for (CWinMmOut* pOut : m_outs) {
    OneAtATime([&] { return m_calls.pfnOutClose(pOut->m_hMidiOut); });
    delete pOut;
  }
}

CWinMmMidiBackend::CWinMmIn* CWinMmMidiBackend::FindIn(CMidiInHandle* hMidiIn) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Only addresses are compared, so a handle that was already deleted is not dereferenced. The
  // lock ends with the lookup: a handle must not be closed while another thread is still using it.
  const auto it = std::find(m_ins.begin(), m_ins.end(), hMidiIn);
  return hMidiIn && it != m_ins.end() ? *it : nullptr;
}

CWinMmMidiBackend::CWinMmOut* CWinMmMidiBackend::FindOut(CMidiOutHandle* hMidiOut) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = std::find(m_outs.begin(), m_outs.end(), hMidiOut);
  return hMidiOut && it != m_outs.end() ? *it : nullptr;
}

int CWinMmMidiBackend::InGetNumDevs() { return static_cast<int>(midiInGetNumDevs()); }

std::string CWinMmMidiBackend::InGetDevName(int nDeviceId) {
  return NumberedDevName(nDeviceId, [](int nId) {
    MIDIINCAPSW caps = {};
    if (midiInGetDevCapsW(static_cast<UINT>(nId), &caps, sizeof caps) != 0)
      return std::string();
    return Utf8FromWide(caps.szPname);
  });
}

bool CWinMmMidiBackend::InMayBeRealDevice(int nDeviceId) {
  // The count is asked for anew on each call. With two inputs, ids 0 and 1 pass and 2 does not.
  return nDeviceId >= 0 && nDeviceId < InGetNumDevs();
}

int CWinMmMidiBackend::InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
                              void* pInstance) {
  if (!phMidiIn || !pfnCallback)
    return MIDI_FAILED;
  *phMidiIn = nullptr;
  if (nDeviceId < 0)
    return MIDI_NO_SUCH_DEVICE;
  auto* pIn = new (std::nothrow) CWinMmIn(this, pfnCallback, pInstance);
  if (!pIn)
    return MIDI_FAILED;
  const MMRESULT nResult = OneAtATime([&] {
    return m_calls.pfnInOpen(&pIn->m_hMidiIn, static_cast<UINT>(nDeviceId),
                             reinterpret_cast<DWORD_PTR>(&CWinMmIn::MidiInCallback),
                             reinterpret_cast<DWORD_PTR>(pIn), CALLBACK_FUNCTION);
  });
  if (nResult != MMSYSERR_NOERROR) {
    delete pIn;
    return FromMmResult(nResult);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_ins.push_back(pIn);
  *phMidiIn = pIn;
  return MIDI_OK;
}

int CWinMmMidiBackend::InReset(CMidiInHandle* hMidiIn) {
  CWinMmIn* pIn = FindIn(hMidiIn);
  // Hands the queued buffers back through the callback, which InClose and InUnprepareHeader need
  // for buffers not yet filled.
  return pIn ? FromMmResult(midiInReset(pIn->m_hMidiIn)) : MIDI_NOT_OPEN;
}

int CWinMmMidiBackend::InPrepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  CWinMmIn* pIn = FindIn(hMidiIn);
  if (!pIn)
    return MIDI_NOT_OPEN;
  if (!IsUsableHeader(pHeader))
    return MIDI_FAILED;
  if (pIn->Find(pHeader))
    return MIDI_OK; // prepared already: nothing changes
  auto pBuffer = std::unique_ptr<CWinMmIn::CBuffer>(new (std::nothrow) CWinMmIn::CBuffer{});
  if (!pBuffer)
    return MIDI_FAILED;
  pBuffer->pHeader = pHeader;
  // The platform writes straight into the owner's bytes, so they must stay in place until the
  // header is unprepared.
  pBuffer->hdr.lpData = reinterpret_cast<LPSTR>(pHeader->pData);
  pBuffer->hdr.dwBufferLength = pHeader->nBufferLength;
  pBuffer->hdr.dwUser = reinterpret_cast<DWORD_PTR>(pBuffer.get());
  const MMRESULT nResult = midiInPrepareHeader(pIn->m_hMidiIn, &pBuffer->hdr, sizeof(MIDIHDR));
  // On failure pBuffer frees the record, and the owner's header keeps its flags.
  if (nResult != MMSYSERR_NOERROR)
    return FromMmResult(nResult);
  pHeader->nFlags |= MIDI_HEADER_PREPARED;
  pIn->Add(std::move(pBuffer));
  return MIDI_OK;
}

int CWinMmMidiBackend::InAddBuffer(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  CWinMmIn* pIn = FindIn(hMidiIn);
  if (!pIn)
    return MIDI_NOT_OPEN;
  CWinMmIn::CBuffer* pBuffer = pIn->Find(pHeader);
  if (!pBuffer)
    return MIDI_NOT_PREPARED;
  // Set before the platform gets the buffer: it may be filled, and the callback run, before
  // midiInAddBuffer returns, and a later write would undo the DONE flag and the byte count.
  pHeader->nBytesRecorded = 0;
  pHeader->nFlags = (pHeader->nFlags & ~MIDI_HEADER_DONE) | MIDI_HEADER_QUEUED;
  pBuffer->hdr.dwBytesRecorded = 0;
  const MMRESULT nResult = midiInAddBuffer(pIn->m_hMidiIn, &pBuffer->hdr, sizeof(MIDIHDR));
  if (nResult != MMSYSERR_NOERROR)
    pHeader->nFlags &= ~MIDI_HEADER_QUEUED;
  return FromMmResult(nResult);
}

int CWinMmMidiBackend::InStart(CMidiInHandle* hMidiIn) {
  CWinMmIn* pIn = FindIn(hMidiIn);
  return pIn ? FromMmResult(midiInStart(pIn->m_hMidiIn)) : MIDI_NOT_OPEN;
}

int CWinMmMidiBackend::InStop(CMidiInHandle* hMidiIn) {
  CWinMmIn* pIn = FindIn(hMidiIn);
  // Unlike InReset, this leaves empty buffers queued for the next start.
  return pIn ? FromMmResult(midiInStop(pIn->m_hMidiIn)) : MIDI_NOT_OPEN;
}

int CWinMmMidiBackend::InUnprepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  CWinMmIn* pIn = FindIn(hMidiIn);
  if (!pIn)
    return MIDI_NOT_OPEN;
  CWinMmIn::CBuffer* pBuffer = pIn->Find(pHeader);
  if (!pBuffer)
    return MIDI_OK; // not prepared: nothing to undo
  // A buffer that is still queued is refused with MIDI_BUFFER_QUEUED; its record and flags stay,
  // so the call can be repeated after InReset.
  const MMRESULT nResult = midiInUnprepareHeader(pIn->m_hMidiIn, &pBuffer->hdr, sizeof(MIDIHDR));
  if (nResult != MMSYSERR_NOERROR)
    return FromMmResult(nResult);
  pHeader->nFlags &= ~MIDI_HEADER_PREPARED;
  // This frees hdr, so it has to follow the platform's unprepare.
  pIn->Remove(pBuffer);
  return MIDI_OK;
}

int CWinMmMidiBackend::InClose(CMidiInHandle* hMidiIn) {
  CWinMmIn* pIn = FindIn(hMidiIn);
  if (!pIn)
    return MIDI_NOT_OPEN;
  // From inside its own callback the close would wait for itself.
  if (t_pInCallback == pIn)
    return MIDI_FAILED;
  const MMRESULT nResult = OneAtATime([&] { return m_calls.pfnInClose(pIn->m_hMidiIn); });
  if (nResult != MMSYSERR_NOERROR)
    return FromMmResult(nResult);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase(m_ins, pIn);
  }
  delete pIn;
  return MIDI_OK;
}

int CWinMmMidiBackend::OutGetNumDevs() { return static_cast<int>(midiOutGetNumDevs()); }

std::string CWinMmMidiBackend::OutGetDevName(int nDeviceId) {
  return NumberedDevName(nDeviceId, [](int nId) {
    MIDIOUTCAPSW caps = {};
    if (midiOutGetDevCapsW(static_cast<UINT>(nId), &caps, sizeof caps) != 0)
      return std::string();
    return Utf8FromWide(caps.szPname);
  });
}

bool CWinMmMidiBackend::OutMayBeRealDevice(int nDeviceId) {
  return nDeviceId >= 0 && nDeviceId < OutGetNumDevs();
}

int CWinMmMidiBackend::OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) {
  if (!phMidiOut)
    return MIDI_FAILED;
  *phMidiOut = nullptr;
  // Ids are positions in the device list: -1 names no device here.
  if (nDeviceId < 0)
    return MIDI_NO_SUCH_DEVICE;
  auto* pOut = new (std::nothrow) CWinMmOut(this);
  if (!pOut)
    return MIDI_FAILED;
  pOut->m_hDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!pOut->m_hDone) {
    delete pOut;
    return MIDI_FAILED;
  }
  const MMRESULT nResult = OneAtATime([&] {
    return m_calls.pfnOutOpen(&pOut->m_hMidiOut, static_cast<UINT>(nDeviceId),
                              reinterpret_cast<DWORD_PTR>(pOut->m_hDone), 0, CALLBACK_EVENT);
  });
  if (nResult != MMSYSERR_NOERROR) {
    delete pOut;
    return FromMmResult(nResult);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_outs.push_back(pOut);
  *phMidiOut = pOut;
  return MIDI_OK;
}

int CWinMmMidiBackend::OutPrepareHeader(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  // The platform's header is prepared for each send, in OutLongMsg.
  return PrepareOutHeader(FindOut(hMidiOut) != nullptr, pHeader);
}

int CWinMmMidiBackend::OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  CWinMmOut* pOut = FindOut(hMidiOut);
  if (!pOut)
    return MIDI_NOT_OPEN;
  if (const int nResult = CheckPreparedHeader(pHeader); nResult != MIDI_OK)
    return nResult;
  // There is one header for each handle, so two long sends on the same handle must not overlap.
  MIDIHDR& hdr = pOut->m_hdr;
  hdr = {};
  hdr.lpData = reinterpret_cast<LPSTR>(pHeader->pData);
  hdr.dwBufferLength = pHeader->nBufferLength;
  MMRESULT nResult = midiOutPrepareHeader(pOut->m_hMidiOut, &hdr, sizeof(MIDIHDR));
  if (nResult != MMSYSERR_NOERROR)
    return FromMmResult(nResult);
  // Clears a signal left by the open or an earlier send. After midiOutLongMsg it could erase the
  // signal of this very message.
  ResetEvent(pOut->m_hDone);
  nResult = midiOutLongMsg(pOut->m_hMidiOut, &hdr, sizeof(MIDIHDR));
  if (nResult == MMSYSERR_NOERROR) {
    // The platform sends on its own; the caller's bytes must stay until the
    // header is done. The event also fires for other reasons: test the flag.
    const ULONGLONG nDeadline = GetTickCount64() + WINMM_SEND_LIMIT_MS;
    // Each wake waits only for the time left: after a stray signal at 4000 ms, 6000 remain.
    // Testing the deadline first also keeps the subtraction from wrapping below zero.
    while (!(hdr.dwFlags & MHDR_DONE)) {
      const ULONGLONG nNow = GetTickCount64();
      if (nNow >= nDeadline ||
          WaitForSingleObject(pOut->m_hDone, static_cast<DWORD>(nDeadline - nNow)) == WAIT_FAILED)
        break;
    }
    if (!(hdr.dwFlags & MHDR_DONE)) {
      midiOutReset(pOut->m_hMidiOut); // hands the buffer back, done
      // Reported as MIDI_FAILED, even though the reset marks the header done.
      nResult = MMSYSERR_ERROR;
    }
  }
  // Needed after success, a refused send and a timeout alike, since the header was prepared in all
  // three. The result returned remains that of the send.
  midiOutUnprepareHeader(pOut->m_hMidiOut, &hdr, sizeof(MIDIHDR));
  if (nResult == MMSYSERR_NOERROR)
    pHeader->nFlags |= MIDI_HEADER_DONE;
  return FromMmResult(nResult);
}

int CWinMmMidiBackend::OutClose(CMidiOutHandle* hMidiOut) {
  CWinMmOut* pOut = FindOut(hMidiOut);
  if (!pOut)
    return MIDI_NOT_OPEN;
  const MMRESULT nResult = OneAtATime([&] { return m_calls.pfnOutClose(pOut->m_hMidiOut); });
  if (nResult != MMSYSERR_NOERROR)
    return FromMmResult(nResult);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase(m_outs, pOut);
  }
  delete pOut;
  return MIDI_OK;
}
