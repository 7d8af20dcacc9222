/*
 * Connects the browser's MIDI ports to the shared input engine. Calls go out through the C
 * functions declared here, and the page calls back with the handle an input was opened with. An
 * incoming message is copied into that handle's inbox, from which the handle's own thread feeds
 * the engine; outgoing messages are passed on directly under the token the page gave the port. The
 * two lists of open handles decide which handles are accepted, and their lock is released before
 * the page is called.
 */
#include "platform/web/web_midi.h"

#include "platform/midi_in_engine.h"
#include "platform/port_names.h"
#include "platform/thread.h"

#include <emscripten.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <new>

// The page's side (web_midi.js); each runs on the page's main thread and the
// caller waits for it.
extern "C" {
int korvex_web_midi_rescan();
// bInput picks the list: 1 for the inputs, 0 for the outputs.
int korvex_web_midi_count(int bInput);
// Writes the name into pBuffer (nSize bytes with the terminating 0); returns
// the name's length in bytes, -1 when there is no such device.
int korvex_web_midi_name(int bInput, int nDeviceId, char* pBuffer, int nSize);
// Starts delivering the port's messages to korvex_web_midi_receive with
// pHandle (and its going away to korvex_web_midi_gone); a driver result.
int korvex_web_midi_open_in(int nDeviceId, void* pHandle);
void korvex_web_midi_close_in(void* pHandle);
// A token (> 0) that names the output port until it is closed, or minus a
// driver result.
int korvex_web_midi_open_out(int nDeviceId);
void korvex_web_midi_close_out(int nToken);
// Hands the bytes to the port; a driver result.
int korvex_web_midi_send(int nToken, const uint8_t* pData, int nCount);
}

// An open input with its inbox and reader thread. Begin comes before the port is opened, and the
// page must have let go of the handle before it is deleted.
class CWebMidiBackend::CWebMidiIn : public CMidiInHandle {
public:
  CWebMidiIn(CMidiDriver* pDriver, MidiInProcFn pfnCallback, void* pInstance)
      : CMidiInHandle(pDriver), m_engine(this, pfnCallback, pInstance) {}
  // Joins the reader while the inbox, its lock and the engine still exist. This is also right when
  // Begin failed, as joining does nothing then.
  ~CWebMidiIn() override { End(); }

  bool Begin() { return m_thread.Start(&CWebMidiIn::ReadProc, this); }

  void End() {
    {
      // The flag is set under the lock because the reader could otherwise test it, miss the
      // notification and sleep on, leaving Join waiting forever.
      std::lock_guard<std::mutex> guard(m_inboxLock);
      m_bEnding = true;
    }
    m_inboxReady.notify_all();
    m_thread.Join();
  }

  // A message from the port, on the page's main thread: only queued here,
  // so the main thread never waits for the input's locks. No bytes: the
  // port went away.
  void Receive(const uint8_t* pData, size_t nCount) {
    {
      std::lock_guard<std::mutex> guard(m_inboxLock);
      // Copies the bytes, so pData is needed only during the call. A three-byte message becomes a
      // vector of 3, a null pointer with count 0 an empty one.
      m_inbox.emplace_back(pData, pData + nCount);
    }
    m_inboxReady.notify_one();
  }

  CMidiInEngine m_engine;

private:
  static unsigned ReadProc(void* pParam) {
    static_cast<CWebMidiIn*>(pParam)->ReadLoop();
    return 0;
  }

  void ReadLoop() {
    std::unique_lock<std::mutex> guard(m_inboxLock);
    for (;;) {
      m_inboxReady.wait(guard, [this] { return m_bEnding || !m_inbox.empty(); });
      // Tested before the inbox is read, so messages still waiting when the input ends are
      // dropped.
      if (m_bEnding)
        return;
      std::vector<uint8_t> message = std::move(m_inbox.front());
      m_inbox.pop_front();
      // The lock is off while the engine works, so Receive on the main thread is held up only for
      // the moment a message is moved.
      guard.unlock();
      // The notice that the port is gone travels in the same queue, so messages that came before
      // it are fed first.
      if (message.empty())
        m_engine.ReportGone();
      else
        m_engine.Feed(message.data(), message.size());
      guard.lock();
    }
  }

  std::mutex m_inboxLock; // guards the fields below
  std::condition_variable m_inboxReady;
  std::deque<std::vector<uint8_t>> m_inbox;
  bool m_bEnding = false;
  CThread m_thread;
};

class CWebMidiBackend::CWebMidiOut : public CMidiOutHandle {
public:
  CWebMidiOut(CMidiDriver* pDriver, int nToken) : CMidiOutHandle(pDriver), m_nToken(nToken) {}
  const int m_nToken;
};

// The page stops calling these with a handle before InClose deletes it.
extern "C" EMSCRIPTEN_KEEPALIVE void korvex_web_midi_receive(void* pHandle, const uint8_t* pData,
                                                             int nCount) {
  // An empty message must not get through here, because the reader would take it for the port
  // going away.
  if (nCount > 0)
    static_cast<CWebMidiBackend::CWebMidiIn*>(pHandle)->Receive(pData, size_t(nCount));
}

extern "C" EMSCRIPTEN_KEEPALIVE void korvex_web_midi_gone(void* pHandle) {
  static_cast<CWebMidiBackend::CWebMidiIn*>(pHandle)->Receive(nullptr, 0);
}

CWebMidiBackend::~CWebMidiBackend() {
  // The page lets go of each handle before it is deleted. The lists are read without m_lock, so no
  // other thread may be using the backend any more.
  for (CWebMidiIn* pIn : m_ins) {
    korvex_web_midi_close_in(pIn);
    delete pIn;
  }
  for (CWebMidiOut* pOut : m_outs) {
    korvex_web_midi_close_out(pOut->m_nToken);
    delete pOut;
  }
}

// Renews only the page's lists; handles already open stay in m_ins and m_outs.
void CWebMidiBackend::Rescan() { korvex_web_midi_rescan(); }

CWebMidiBackend::CWebMidiIn* CWebMidiBackend::FindIn(CMidiInHandle* hMidiIn) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Compares addresses without touching the object, so a deleted handle can be asked about. The
  // result is used after the lock is released, so one thread must not close a handle while another
  // is using it.
  const auto it = std::find(m_ins.begin(), m_ins.end(), hMidiIn);
  return hMidiIn && it != m_ins.end() ? *it : nullptr;
}

CMidiInEngine* CWebMidiBackend::FindEngine(CMidiInHandle* hMidiIn) {
  CWebMidiIn* pIn = FindIn(hMidiIn);
  return pIn ? &pIn->m_engine : nullptr;
}

CWebMidiBackend::CWebMidiOut* CWebMidiBackend::FindOut(CMidiOutHandle* hMidiOut) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = std::find(m_outs.begin(), m_outs.end(), hMidiOut);
  return hMidiOut && it != m_outs.end() ? *it : nullptr;
}

namespace {
std::string DeviceName(bool bInput, int nDeviceId) {
  char szName[256];
  const int nLength = korvex_web_midi_name(bInput, nDeviceId, szName, sizeof szName);
  if (nLength < 0)
    return std::string();
  // The length leaves out the terminating 0, so 255 bytes just fit. A name of 300 is fetched again
  // into 301 bytes, and the resize then cuts off the 0.
  if (nLength < int(sizeof szName))
    return std::string(szName, size_t(nLength));
  // Names keep their whole text, however long.
  std::string strName(size_t(nLength) + 1, '\0');
  korvex_web_midi_name(bInput, nDeviceId, strName.data(), nLength + 1);
  strName.resize(size_t(nLength));
  return strName;
}
} // namespace

int CWebMidiBackend::InGetNumDevs() { return korvex_web_midi_count(1); }

std::string CWebMidiBackend::InGetDevName(int nDeviceId) {
  return NumberedDevName(nDeviceId, [](int nId) { return DeviceName(true, nId); });
}

bool CWebMidiBackend::InMayBeRealDevice(int nDeviceId) {
  // Checks only that the id is in the list; a port that has gone away keeps its place and still
  // passes.
  return nDeviceId >= 0 && nDeviceId < InGetNumDevs();
}

int CWebMidiBackend::InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
                            void* pInstance) {
  if (!phMidiIn || !pfnCallback)
    return MIDI_FAILED;
  *phMidiIn = nullptr;
  if (nDeviceId < 0 || nDeviceId >= InGetNumDevs())
    return MIDI_NO_SUCH_DEVICE;
  auto* pIn = new (std::nothrow) CWebMidiIn(this, pfnCallback, pInstance);
  if (!pIn)
    return MIDI_FAILED;
  // The reader runs before the port is opened, so the first message already finds it. If the
  // thread cannot start, the page is never asked.
  const int nResult = pIn->Begin() ? korvex_web_midi_open_in(nDeviceId, pIn) : MIDI_FAILED;
  if (nResult != MIDI_OK) {
    delete pIn;
    return nResult;
  }
  // Locked only after the page has answered. Messages may arrive before the handle is listed,
  // which does no harm, as the page passes the handle's address directly.
  std::lock_guard<std::mutex> guard(m_lock);
  m_ins.push_back(pIn);
  *phMidiIn = pIn;
  return MIDI_OK;
}

int CWebMidiBackend::InClose(CMidiInHandle* hMidiIn) {
  CWebMidiIn* pIn = FindIn(hMidiIn);
  if (!pIn)
    return MIDI_NOT_OPEN;
  // Comes first because the engine can refuse; the port then stays connected and the handle stays
  // valid.
  const int nResult = pIn->m_engine.Close();
  if (nResult != MIDI_OK)
    return nResult;
  // Once the page has let go of the handle, no message can reach it.
  korvex_web_midi_close_in(pIn);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The result of find is not checked: FindIn has just seen pIn in the list, and only InClose
    // takes entries out.
    m_ins.erase(std::find(m_ins.begin(), m_ins.end(), pIn));
  }
  delete pIn;
  return MIDI_OK;
}

int CWebMidiBackend::OutGetNumDevs() { return korvex_web_midi_count(0); }

std::string CWebMidiBackend::OutGetDevName(int nDeviceId) {
  return NumberedDevName(nDeviceId, [](int nId) { return DeviceName(false, nId); });
}

bool CWebMidiBackend::OutMayBeRealDevice(int nDeviceId) {
  return nDeviceId >= 0 && nDeviceId < OutGetNumDevs();
}

int CWebMidiBackend::OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) {
  if (!phMidiOut)
    return MIDI_FAILED;
  *phMidiOut = nullptr;
  if (nDeviceId < 0 || nDeviceId >= OutGetNumDevs())
    return MIDI_NO_SUCH_DEVICE;
  const int nToken = korvex_web_midi_open_out(nDeviceId);
  // Failures come as negated driver results, so -2 from the page is returned as 2.
  if (nToken <= 0)
    return -nToken;
  auto* pOut = new (std::nothrow) CWebMidiOut(this, nToken);
  if (!pOut) {
    // Without a handle nobody could close the port later, so the token is given back here.
    korvex_web_midi_close_out(nToken);
    return MIDI_FAILED;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_outs.push_back(pOut);
  *phMidiOut = pOut;
  return MIDI_OK;
}

int CWebMidiBackend::OutPrepareHeader(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  return PrepareOutHeader(FindOut(hMidiOut) != nullptr, pHeader);
}

int CWebMidiBackend::Send(CMidiOutHandle* hMidiOut, const uint8_t* pData, size_t nCount) {
  CWebMidiOut* pOut = FindOut(hMidiOut);
  if (!pOut)
    return MIDI_NOT_OPEN;
  return korvex_web_midi_send(pOut->m_nToken, pData, int(nCount));
}

int CWebMidiBackend::OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  // Looked up before the header is checked, so that a closed output is reported as such even with
  // a bad header.
  if (!FindOut(hMidiOut))
    return MIDI_NOT_OPEN;
  if (const int nResult = CheckPreparedHeader(pHeader); nResult != MIDI_OK)
    return nResult;
  const int nResult = Send(hMidiOut, pHeader->pData, pHeader->nBufferLength);
  // Marked done only when the page took the bytes; after a failure the flag is left as it was.
  if (nResult == MIDI_OK)
    pHeader->nFlags |= MIDI_HEADER_DONE;
  return nResult;
}

int CWebMidiBackend::OutClose(CMidiOutHandle* hMidiOut) {
  CWebMidiOut* pOut = FindOut(hMidiOut);
  if (!pOut)
    return MIDI_NOT_OPEN;
  {
    // Taken off the list first, so new calls with this handle are refused while the page closes
    // the port. The token is read from the handle, so the delete comes last.
    std::lock_guard<std::mutex> guard(m_lock);
    m_outs.erase(std::find(m_outs.begin(), m_outs.end(), pOut));
  }
  korvex_web_midi_close_out(pOut->m_nToken);
  delete pOut;
  return MIDI_OK;
}
