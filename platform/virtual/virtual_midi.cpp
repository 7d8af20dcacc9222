/*
 * Simulates MIDI devices in memory. Bytes sent by a device go into one queue ordered by due time,
 * and a delivery thread feeds each entry to the engine of that device's open input. Messages from
 * the program take no queue: OutLongMsg calls the attached model directly, and the model may
 * answer with Transmit. Driver steps listed in MidiStep first pass through Failing, which counts
 * the call and may make it fail. One mutex guards the shared state; feedLock and modelLock are
 * held across calls to the engine and the model, and where one of them is held together with that
 * mutex, it is taken first.
 */
#include "platform/virtual/virtual_midi.h"

#include "platform/midi_in_engine.h"
#include "platform/thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

// OutClose has to stay the last enumerator: its value 11 plus 1 gives 12 entries, and a step added
// after it would index past the arrays sized with this.
constexpr size_t STEP_COUNT = size_t(MidiStep::OutClose) + 1;

// An open input: the handle the program holds, together with the engine that turns fed bytes into
// callbacks. The device index lets InClose empty the right slot.
class CVirtualIn : public CMidiInHandle {
public:
  CVirtualIn(CMidiDriver* pDriver, int nDevice, MidiInProcFn pfnCallback, void* pInstance)
      : CMidiInHandle(pDriver), m_nDevice(nDevice), m_engine(this, pfnCallback, pInstance) {}
  const int m_nDevice;
  CMidiInEngine m_engine;
};

class CVirtualOut : public CMidiOutHandle {
public:
  CVirtualOut(CMidiDriver* pDriver, int nDevice) : CMidiOutHandle(pDriver), m_nDevice(nDevice) {}
  const int m_nDevice;
};

// Both sides of one device. Its index in the devices vector is its id, and entries are only
// appended, so an id stays valid as long as the backend.
struct VirtualDevice {
  std::string strInName;
  std::string strOutName;
  // Not owned; while it is null, messages from the program are accepted and go nowhere.
  CVirtualDeviceModel* pModel = nullptr;
  // Owned although raw: made by InOpen, deleted by InClose or by the backend's destructor. Null
  // means the input is closed.
  CVirtualIn* pIn = nullptr;
  // The output's handle, made with the device: the program opens the output
  // for every message it sends, and that must not allocate. pOut points to
  // it while the output is open.
  std::unique_ptr<CVirtualOut> pOutHandle;
  CVirtualOut* pOut = nullptr;
  // When its last transmission is due: each cable keeps its bytes in order.
  Clock::time_point lastDue;
};

// Holds its own copy of the bytes, so the sender's buffer may go as soon as Transmit returns.
struct Transmission {
  Clock::time_point due;
  int nDevice;
  std::vector<uint8_t> bytes;
};

} // namespace

struct CVirtualMidiBackend::Impl {
  // Guards everything below except what is said otherwise.
  std::mutex lock;
  // AddDevice may move the elements, so a reference into this vector is good only while lock is
  // held.
  std::vector<VirtualDevice> devices;
  // Sorted by due time; the front is the next to deliver.
  std::deque<Transmission> queue;
  // Counted apart from the queue's size because an entry leaves the queue before it is fed; Flush
  // would otherwise return in the middle of a delivery.
  size_t nUndelivered = 0; // queued, or being delivered
  bool bQuit = false;
  int anFail[STEP_COUNT] = {};
  int anCalls[STEP_COUNT] = {};
  std::condition_variable wake;   // the delivery thread: new bytes or quit
  std::condition_variable idle;   // Flush: everything delivered
  // Held by the delivery thread while it feeds an input, so that InClose
  // can wait until its handle is no longer in use.
  std::mutex feedLock;
  // Held while a model is called, so that detaching waits for the call.
  std::recursive_mutex modelLock;
  CThread thread;
  // While false, Transmit drops its bytes; queued ones would never be delivered and every Flush
  // would time out.
  bool bDelivering = false; // the delivery thread runs

  // Counts the call; true when the step is to fail without doing its work.
  bool Failing(MidiStep step) {
    std::lock_guard<std::mutex> guard(lock);
    const size_t n = size_t(step);
    ++anCalls[n];
    // After Fail(step, 2) the count goes 2, 1, 0 over two failing calls, and the third call does
    // its work; anCalls has then grown by 3.
    if (anFail[n] == 0)
      return false;
    --anFail[n];
    return true;
  }

  // The handles are looked up by address only, so a stale handle is refused
  // rather than used.
  CVirtualIn* FindIn(CMidiInHandle* hMidiIn) {
    std::lock_guard<std::mutex> guard(lock);
    for (VirtualDevice& device : devices)
      if (hMidiIn && device.pIn == hMidiIn)
        return device.pIn;
    return nullptr;
  }

  CVirtualOut* FindOut(CMidiOutHandle* hMidiOut) {
    std::lock_guard<std::mutex> guard(lock);
    for (VirtualDevice& device : devices)
      if (hMidiOut && device.pOut == hMidiOut)
        return device.pOut;
    return nullptr;
  }

  // Takes lock itself, so the caller must not hold it. The caller holds modelLock instead, which
  // keeps the returned model attached until its call is over. The index is not checked and must
  // come from an open handle.
  CVirtualDeviceModel* Model(int nDevice) {
    std::lock_guard<std::mutex> guard(lock);
    return devices[size_t(nDevice)].pModel;
  }

  static unsigned DeliveryProc(void* pParam) {
    static_cast<Impl*>(pParam)->DeliverAll();
    return 0;
  }

  // Delivers the transmissions in the order they are due, each not before;
  // a later one of a device with a shorter delay waits for those of the
  // device before it, as on a cable, and no device waits for another's.
  void DeliverAll() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      // Tested before the queue, so whatever is still queued at shutdown is dropped, not
      // delivered.
      if (bQuit)
        return;
      if (queue.empty()) {
        wake.wait(guard);
        continue;
      }
      // The loop starts over after the wait instead of taking the front, because the front may
      // have changed: while an entry due in 50 ms is waited for, another device can queue one due
      // in 10 ms ahead of it.
      if (Clock::now() < queue.front().due) {
        wake.wait_until(guard, queue.front().due);
        continue;
      }
      // Taken out of the queue before unlocking, so that Feed runs without lock and other threads
      // can go on transmitting, opening and closing.
      Transmission item = std::move(queue.front());
      queue.pop_front();
      guard.unlock();
      {
        // Must be held before pIn is read. InClose clears pIn and then passes through feedLock, so
        // this thread either reads null or makes InClose wait until Feed has returned.
        std::lock_guard<std::mutex> feeding(feedLock);
        CVirtualIn* pIn;
        {
          std::lock_guard<std::mutex> find(lock);
          pIn = devices[size_t(item.nDevice)].pIn;
        }
        if (pIn)
          pIn->m_engine.Feed(item.bytes.data(), item.bytes.size());
      }
      guard.lock();
      // Also counted down when no input was open: dropped bytes are finished as far as Flush is
      // concerned.
      --nUndelivered;
      idle.notify_all();
    }
  }
};

// The thread gets the address of the Impl, which stays put on the heap until the destructor has
// joined the thread.
CVirtualMidiBackend::CVirtualMidiBackend() : m_pImpl(std::make_unique<Impl>()) {
  m_pImpl->bDelivering = m_pImpl->thread.Start(&Impl::DeliveryProc, m_pImpl.get());
}

CVirtualMidiBackend::~CVirtualMidiBackend() {
  {
    // Set under lock, since the delivery thread could otherwise miss the wake-up between testing
    // bQuit and going to sleep. The join has to come before the inputs are deleted, as a last Feed
    // may still be using one.
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    m_pImpl->bQuit = true;
  }
  m_pImpl->wake.notify_all();
  m_pImpl->thread.Join();
  // Handles still open are the backend's to release; the owners' buffers
  // are not touched.
  for (VirtualDevice& device : m_pImpl->devices)
    delete device.pIn;
}

int CVirtualMidiBackend::AddDevice(const std::string& strInName, const std::string& strOutName) {
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  const int nDevice = int(m_pImpl->devices.size());
  VirtualDevice device;
  device.strInName = strInName;
  device.strOutName = strOutName;
  device.pOutHandle = std::make_unique<CVirtualOut>(this, nDevice);
  m_pImpl->devices.push_back(std::move(device));
  return nDevice;
}

void CVirtualMidiBackend::Attach(int nDevice, CVirtualDeviceModel* pModel) {
  // Taken before lock, in the same order as OutLongMsg, to rule out a deadlock. Being recursive,
  // it lets a model detach itself from within OnLongMsg.
  std::lock_guard<std::recursive_mutex> calling(m_pImpl->modelLock);
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  if (nDevice >= 0 && size_t(nDevice) < m_pImpl->devices.size())
    m_pImpl->devices[size_t(nDevice)].pModel = pModel;
}

void CVirtualMidiBackend::Transmit(int nDevice, const uint8_t* pData, size_t nCount,
                                   uint32_t nDelayMs) {
  {
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    // Unknown devices and empty transmissions are ignored silently.
    if (nDevice < 0 || size_t(nDevice) >= m_pImpl->devices.size() || nCount == 0 ||
        !m_pImpl->bDelivering)
      return;
    Clock::time_point& lastDue = m_pImpl->devices[size_t(nDevice)].lastDue;
    // Never earlier than the device's previous transmission. With one sent at 0 ms with delay 100
    // and the next at 10 ms with delay 20, the second would be due at 30 but gets max(100, 30) =
    // 100.
    lastDue = std::max(lastDue, Clock::now() + std::chrono::milliseconds(nDelayMs));
    std::deque<Transmission>& queue = m_pImpl->queue;
    // Finds the place after the entries with the same due time, so equal times keep the order of
    // transmission. It relies on the queue being sorted, which inserting here preserves.
    const auto at = std::upper_bound(
        queue.begin(), queue.end(), lastDue,
        [](const Clock::time_point& due, const Transmission& item) { return due < item.due; });
    queue.insert(at, {lastDue, nDevice, std::vector<uint8_t>(pData, pData + nCount)});
    ++m_pImpl->nUndelivered;
  }
  m_pImpl->wake.notify_all();
}

void CVirtualMidiBackend::Transmit(int nDevice, const std::vector<uint8_t>& bytes,
                                   uint32_t nDelayMs) {
  Transmit(nDevice, bytes.data(), bytes.size(), nDelayMs);
}

// The count covers all devices, and bytes transmitted during the wait prolong it. Called from
// inside a delivery it can only time out, because that delivery is itself still counted.
bool CVirtualMidiBackend::Flush(uint32_t nTimeoutMs) {
  std::unique_lock<std::mutex> guard(m_pImpl->lock);
  return m_pImpl->idle.wait_for(guard, std::chrono::milliseconds(nTimeoutMs),
                                [this] { return m_pImpl->nUndelivered == 0; });
}

void CVirtualMidiBackend::Fail(MidiStep step, int nCount) {
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  // Replaces what was left of an earlier request rather than adding to it; 0 cancels it.
  m_pImpl->anFail[size_t(step)] = nCount;
}

int CVirtualMidiBackend::CallCount(MidiStep step) const {
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  return m_pImpl->anCalls[size_t(step)];
}

int CVirtualMidiBackend::InGetNumDevs() {
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  return int(m_pImpl->devices.size());
}

std::string CVirtualMidiBackend::InGetDevName(int nDeviceId) {
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  if (nDeviceId < 0 || size_t(nDeviceId) >= m_pImpl->devices.size())
    return std::string();
  return m_pImpl->devices[size_t(nDeviceId)].strInName;
}

bool CVirtualMidiBackend::InMayBeRealDevice(int) { return false; }

int CVirtualMidiBackend::InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
                                void* pInstance) {
  // Failing comes first so that a call with a null phMidiIn is counted too. It locks the same
  // non-recursive mutex, so it must run before the guard below is taken.
  if (m_pImpl->Failing(MidiStep::InOpen) || !phMidiIn) {
    if (phMidiIn)
      *phMidiIn = nullptr;
    return MIDI_FAILED;
  }
  *phMidiIn = nullptr;
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  if (nDeviceId < 0 || size_t(nDeviceId) >= m_pImpl->devices.size())
    return MIDI_NO_SUCH_DEVICE;
  VirtualDevice& device = m_pImpl->devices[size_t(nDeviceId)];
  // A device has one input handle at a time; the open one is left as it is.
  if (device.pIn)
    return MIDI_ALREADY_OPEN;
  device.pIn = new (std::nothrow) CVirtualIn(this, nDeviceId, pfnCallback, pInstance);
  if (!device.pIn)
    return MIDI_FAILED;
  *phMidiIn = device.pIn;
  return MIDI_OK;
}

int CVirtualMidiBackend::InReset(CMidiInHandle* hMidiIn) {
  // An injected failure returns before the engine driver is reached, so the input's state and
  // buffers stay unchanged. The steps below work the same way.
  if (m_pImpl->Failing(MidiStep::InReset))
    return MIDI_FAILED;
  return CEngineMidiDriver::InReset(hMidiIn);
}

int CVirtualMidiBackend::InPrepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  if (m_pImpl->Failing(MidiStep::InPrepareHeader))
    return MIDI_FAILED;
  return CEngineMidiDriver::InPrepareHeader(hMidiIn, pHeader);
}

int CVirtualMidiBackend::InAddBuffer(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  if (m_pImpl->Failing(MidiStep::InAddBuffer))
    return MIDI_FAILED;
  return CEngineMidiDriver::InAddBuffer(hMidiIn, pHeader);
}

int CVirtualMidiBackend::InStart(CMidiInHandle* hMidiIn) {
  if (m_pImpl->Failing(MidiStep::InStart))
    return MIDI_FAILED;
  return CEngineMidiDriver::InStart(hMidiIn);
}

int CVirtualMidiBackend::InStop(CMidiInHandle* hMidiIn) {
  if (m_pImpl->Failing(MidiStep::InStop))
    return MIDI_FAILED;
  return CEngineMidiDriver::InStop(hMidiIn);
}

int CVirtualMidiBackend::InUnprepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  if (m_pImpl->Failing(MidiStep::InUnprepareHeader))
    return MIDI_FAILED;
  return CEngineMidiDriver::InUnprepareHeader(hMidiIn, pHeader);
}

// Null for a handle that is not open here. The engine is part of the handle and goes with it in
// InClose.
CMidiInEngine* CVirtualMidiBackend::FindEngine(CMidiInHandle* hMidiIn) {
  CVirtualIn* pIn = m_pImpl->FindIn(hMidiIn);
  return pIn ? &pIn->m_engine : nullptr;
}

int CVirtualMidiBackend::InClose(CMidiInHandle* hMidiIn) {
  // After a failure here the input is still open, and the caller has to close it again.
  if (m_pImpl->Failing(MidiStep::InClose))
    return MIDI_FAILED;
  CVirtualIn* pIn = m_pImpl->FindIn(hMidiIn);
  if (!pIn)
    return MIDI_NOT_OPEN;
  // The engine waits for a callback that is running and refuses while it
  // holds buffers; once closed, a delivery that still finds the handle
  // feeds nothing.
  const int nResult = pIn->m_engine.Close();
  if (nResult != MIDI_OK)
    return nResult;
  {
    // Cleared before feedLock is passed. The other way round, a delivery could pick up the pointer
    // in between and use it after the delete. As feedLock is not recursive, InClose must not be
    // called on the delivery thread during Feed.
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    m_pImpl->devices[size_t(pIn->m_nDevice)].pIn = nullptr;
  }
  { std::lock_guard<std::mutex> feeding(m_pImpl->feedLock); }
  delete pIn;
  return MIDI_OK;
}

int CVirtualMidiBackend::OutGetNumDevs() { return InGetNumDevs(); }

std::string CVirtualMidiBackend::OutGetDevName(int nDeviceId) {
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  if (nDeviceId < 0 || size_t(nDeviceId) >= m_pImpl->devices.size())
    return std::string();
  return m_pImpl->devices[size_t(nDeviceId)].strOutName;
}

bool CVirtualMidiBackend::OutMayBeRealDevice(int) { return false; }

int CVirtualMidiBackend::OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) {
  if (m_pImpl->Failing(MidiStep::OutOpen) || !phMidiOut) {
    if (phMidiOut)
      *phMidiOut = nullptr;
    return MIDI_FAILED;
  }
  *phMidiOut = nullptr;
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  if (nDeviceId < 0 || size_t(nDeviceId) >= m_pImpl->devices.size())
    return MIDI_NO_SUCH_DEVICE;
  VirtualDevice& device = m_pImpl->devices[size_t(nDeviceId)];
  if (device.pOut)
    return MIDI_ALREADY_OPEN;
  // Opening only points to the handle made in AddDevice, so a device gives out the same address at
  // every open.
  device.pOut = device.pOutHandle.get();
  *phMidiOut = device.pOut;
  return MIDI_OK;
}

int CVirtualMidiBackend::OutPrepareHeader(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  if (m_pImpl->Failing(MidiStep::OutPrepareHeader))
    return MIDI_FAILED;
  return PrepareOutHeader(m_pImpl->FindOut(hMidiOut) != nullptr, pHeader);
}

int CVirtualMidiBackend::OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  if (m_pImpl->Failing(MidiStep::OutLongMsg))
    return MIDI_FAILED;
  CVirtualOut* pOut = m_pImpl->FindOut(hMidiOut);
  if (!pOut)
    return MIDI_NOT_OPEN;
  if (const int nResult = CheckPreparedHeader(pHeader); nResult != MIDI_OK)
    return nResult;
  {
    // Held over both the lookup and the call, so Attach cannot return while the old model is still
    // in use. The main lock is free during the call, which is why the model may call Transmit.
    std::lock_guard<std::recursive_mutex> calling(m_pImpl->modelLock);
    if (CVirtualDeviceModel* pModel = m_pImpl->Model(pOut->m_nDevice))
      pModel->OnLongMsg(pHeader->pData, pHeader->nBufferLength);
  }
  // The model has run by now, so the message is done on return; with no model attached it counts
  // as sent as well.
  pHeader->nFlags |= MIDI_HEADER_DONE;
  return MIDI_OK;
}

int CVirtualMidiBackend::OutClose(CMidiOutHandle* hMidiOut) {
  if (m_pImpl->Failing(MidiStep::OutClose))
    return MIDI_FAILED;
  CVirtualOut* pOut = m_pImpl->FindOut(hMidiOut);
  if (!pOut)
    return MIDI_NOT_OPEN;
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  // Only marks the output closed; the handle itself stays with the device for the next open.
  m_pImpl->devices[size_t(pOut->m_nDevice)].pOut = nullptr;
  return MIDI_OK;
}
