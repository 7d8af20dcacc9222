/*
 * Forwards each MIDI call to one of the added drivers and does no device work itself. Calls that
 * take a device id go through Locate, which walks the drivers in order and rewrites the id into
 * the chosen driver's own numbering. Calls on an open handle skip that walk and follow the driver
 * pointer stored in the handle, so they still reach the right driver when device counts change.
 * Inputs and outputs are numbered separately, each with its own count function.
 */
#include "platform/midi_driver_list.h"

// Appending leaves the ids of the drivers already added as they are; only the pointer is kept.
void CMidiDriverList::Add(CMidiDriver* pDriver) { m_drivers.push_back(pDriver); }

namespace {
// Finds the driver whose devices hold list position nDeviceId and turns the
// position into that driver's own id; nullptr for -1 and ids past the end.
template <typename CountFn>
CMidiDriver* Locate(const std::vector<CMidiDriver*>& drivers, int& nDeviceId, CountFn count) {
  // Without this test -1 would pass the comparison below and pick the first driver, even one with
  // no devices.
  if (nDeviceId < 0)
    return nullptr;
  for (CMidiDriver* pDriver : drivers) {
    // The count is asked for anew on each lookup, so an id shifts when a driver earlier in the
    // list gains or loses devices.
    const int nCount = count(pDriver);
    if (nDeviceId < nCount)
      return pDriver;
    // With counts 2, 0 and 3, id 3 becomes 1 after the first driver, stays 1 after the second, and
    // ends as device 1 of the third.
    nDeviceId -= nCount;
  }
  return nullptr;
}

int InCount(CMidiDriver* pDriver) { return pDriver->InGetNumDevs(); }
int OutCount(CMidiDriver* pDriver) { return pDriver->OutGetNumDevs(); }
} // namespace

int CMidiDriverList::InGetNumDevs() {
  int nTotal = 0;
  for (CMidiDriver* pDriver : m_drivers)
    nTotal += pDriver->InGetNumDevs();
  return nTotal;
}

std::string CMidiDriverList::InGetDevName(int nDeviceId) {
  // Locate takes the id by reference, so from here on nDeviceId is the driver's own id.
  CMidiDriver* pDriver = Locate(m_drivers, nDeviceId, InCount);
  return pDriver ? pDriver->InGetDevName(nDeviceId) : std::string();
}

bool CMidiDriverList::InMayBeRealDevice(int nDeviceId) {
  CMidiDriver* pDriver = Locate(m_drivers, nDeviceId, InCount);
  return pDriver && pDriver->InMayBeRealDevice(nDeviceId);
}

int CMidiDriverList::InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
                            void* pInstance) {
  CMidiDriver* pDriver = Locate(m_drivers, nDeviceId, InCount);
  if (!pDriver)
    return MIDI_NO_SUCH_DEVICE;
  // The id matters only up to here: later calls find the driver through the handle that this one
  // yields.
  return pDriver->InOpen(phMidiIn, nDeviceId, pfnCallback, pInstance);
}

int CMidiDriverList::InReset(CMidiInHandle* hMidiIn) {
  // The handle is read here to find its driver, so it must still exist; only null is caught.
  return hMidiIn ? hMidiIn->m_pDriver->InReset(hMidiIn) : MIDI_NOT_OPEN;
}

int CMidiDriverList::InPrepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  return hMidiIn ? hMidiIn->m_pDriver->InPrepareHeader(hMidiIn, pHeader) : MIDI_NOT_OPEN;
}

int CMidiDriverList::InAddBuffer(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  return hMidiIn ? hMidiIn->m_pDriver->InAddBuffer(hMidiIn, pHeader) : MIDI_NOT_OPEN;
}

int CMidiDriverList::InStart(CMidiInHandle* hMidiIn) {
  return hMidiIn ? hMidiIn->m_pDriver->InStart(hMidiIn) : MIDI_NOT_OPEN;
}

int CMidiDriverList::InStop(CMidiInHandle* hMidiIn) {
  return hMidiIn ? hMidiIn->m_pDriver->InStop(hMidiIn) : MIDI_NOT_OPEN;
}

int CMidiDriverList::InUnprepareHeader(CMidiInHandle* hMidiIn, MidiHeader* pHeader) {
  return hMidiIn ? hMidiIn->m_pDriver->InUnprepareHeader(hMidiIn, pHeader) : MIDI_NOT_OPEN;
}

int CMidiDriverList::InClose(CMidiInHandle* hMidiIn) {
  return hMidiIn ? hMidiIn->m_pDriver->InClose(hMidiIn) : MIDI_NOT_OPEN;
}

int CMidiDriverList::OutGetNumDevs() {
  int nTotal = 0;
  for (CMidiDriver* pDriver : m_drivers)
    nTotal += pDriver->OutGetNumDevs();
  return nTotal;
}

std::string CMidiDriverList::OutGetDevName(int nDeviceId) {
  CMidiDriver* pDriver = Locate(m_drivers, nDeviceId, OutCount);
  return pDriver ? pDriver->OutGetDevName(nDeviceId) : std::string();
}

bool CMidiDriverList::OutMayBeRealDevice(int nDeviceId) {
  CMidiDriver* pDriver = Locate(m_drivers, nDeviceId, OutCount);
  return pDriver && pDriver->OutMayBeRealDevice(nDeviceId);
}

int CMidiDriverList::OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) {
  CMidiDriver* pDriver = Locate(m_drivers, nDeviceId, OutCount);
  if (!pDriver)
    return MIDI_NO_SUCH_DEVICE;
  return pDriver->OutOpen(phMidiOut, nDeviceId);
}

int CMidiDriverList::OutPrepareHeader(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  return hMidiOut ? hMidiOut->m_pDriver->OutPrepareHeader(hMidiOut, pHeader)
                  : MIDI_NOT_OPEN;
}

int CMidiDriverList::OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) {
  return hMidiOut ? hMidiOut->m_pDriver->OutLongMsg(hMidiOut, pHeader) : MIDI_NOT_OPEN;
}

int CMidiDriverList::OutClose(CMidiOutHandle* hMidiOut) {
  return hMidiOut ? hMidiOut->m_pDriver->OutClose(hMidiOut) : MIDI_NOT_OPEN;
}

// Reaches the drivers present now; one added later keeps its own limit.
void CMidiDriverList::SetSendStallLimit(uint32_t nMs) {
  for (CMidiDriver* pDriver : m_drivers)
    pDriver->SetSendStallLimit(nMs);
}

// An unknown id is silently ignored, as there is no result to report it with.
void CMidiDriverList::StopSends(int nDeviceId) {
  if (CMidiDriver* pDriver = Locate(m_drivers, nDeviceId, OutCount))
    pDriver->StopSends(nDeviceId);
}

void CMidiDriverList::ReleaseOutput(int nDeviceId) {
  if (CMidiDriver* pDriver = Locate(m_drivers, nDeviceId, OutCount))
    pDriver->ReleaseOutput(nDeviceId);
}

std::string CMidiDriverList::SystemName(int nDeviceId, bool bInput) {
  // The direction picks the count, since the same id can belong to different drivers for input and
  // output.
  CMidiDriver* pDriver = Locate(m_drivers, nDeviceId, bInput ? InCount : OutCount);
  return pDriver ? pDriver->SystemName(nDeviceId, bInput) : std::string();
}

std::string CMidiDriverList::OpenFailure(int nDeviceId, bool bInput) {
  CMidiDriver* pDriver = Locate(m_drivers, nDeviceId, bInput ? InCount : OutCount);
  return pDriver ? pDriver->OpenFailure(nDeviceId, bInput) : std::string();
}
