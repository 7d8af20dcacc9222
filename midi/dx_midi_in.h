// The MIDI input port: one input device opened with a callback. Every
// completed System Exclusive buffer is copied into a first-in, first-out
// queue, and the receive buffer is handed back to the driver at once; short
// messages are of no use to the update and are passed over.
#pragma once

#include "midi/dx_mtimer.h"
#include "platform/midi_driver.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

constexpr uint32_t SYSEX_BUFFER_SIZE = 8192;

struct SysExNode {
  uint8_t* pData;  // owned copy of exactly nLength bytes
  uint32_t nLength;
  SysExNode* pNext;
};

class CDxMidiIn {
public:
  explicit CDxMidiIn(CMidiDriver& driver);
  ~CDxMidiIn();
  CDxMidiIn(const CDxMidiIn&) = delete;
  CDxMidiIn& operator=(const CDxMidiIn&) = delete;

  int Start();
  int Stop();
  int Close();
  const uint8_t* PeekSysEx(uint32_t* pnLength);
  void PopSysEx();
  // Drops every message queued so far: PeekSysEx no longer hands them out.
  // Any thread; a message that PeekSysEx has handed out is its reader's
  // until PopSysEx, as always.
  void DiscardQueued();
  int GetNumDevs();
  std::string GetDevName(int nDeviceId);

  static void MidiInProc(CMidiInHandle* hMidiIn, unsigned nMsg, void* pInstance,
                         uintptr_t nParam1, uintptr_t nParam2);

  CMidiInHandle* m_hMidiIn = nullptr;
  MidiHeader* m_pHeader = nullptr;
  int m_nDeviceId = 0;
  bool m_bStarted = false;
  SysExNode* m_pSysExHead = nullptr;
  // The last node, so that appending costs the same however long the queue
  // is: a device that floods the line must not starve the reader.
  SysExNode* m_pSysExTail = nullptr;
  // How many messages at the head of the queue DiscardQueued has dropped;
  // the reader frees them (it alone removes nodes).
  uint32_t m_nDiscarded = 0;
  std::mutex m_csQueue;
  // The timer whose tick reads the queue, kicked for each buffer queued so
  // that a reply waits for no period; none keeps the strict tick. Set
  // before Start.
  CDxMTimer* m_pKickTimer = nullptr;
  // Called on the driver's thread when the device goes away; set before
  // Start.
  std::function<void()> m_onGone;
  // The driver's result of the last Start's first failing step, MIDI_OK
  // after a good one.
  int m_nLastResult = MIDI_OK;

private:
  // Takes the head node out of the queue; nullptr when empty. m_csQueue held.
  SysExNode* UnlinkHead();
  void OnMidiInMessage(CMidiInHandle* hMidiIn, unsigned nMsg, uintptr_t nParam1,
                       uintptr_t nParam2);
  // Gives back what the port holds of the driver: resets, unprepares and
  // closes a handle (each step whatever the one before returned), then frees
  // the header and buffer once no handle holds them. Serves Stop and a Start
  // that failed part-way; a handle the driver refuses to close is kept, with
  // its header, for the next Stop to try again.
  void ReleaseDevice();

  CMidiDriver& m_driver;
};
