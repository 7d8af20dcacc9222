// A driver that passes every operation on to another and shows the messages
// crossing it to an observer: every long and short message sent, and every
// buffer and short message received, and a port that went away.
// korvex-update's --trace and --identify look at the conversation through it.
#pragma once

#include "platform/midi_driver.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CMessageObserver {
public:
  virtual ~CMessageObserver() = default;
  // bSent: from the program to the device, told as the message starts to
  // go out; false holds a message to send back, and its send fails. Any
  // thread.
  virtual bool OnMessage(bool bSent, const uint8_t* pData, size_t nCount) = 0;
  // The send of the message last told as sent failed with the driver's
  // result.
  virtual void OnSendFailed(int nResult) = 0;
  // An output could not be opened for a message.
  virtual void OnOpenFailed(int nResult) = 0;
  // The device of an open port went away (the input's line hung up, the
  // output's device is gone). Any thread.
  virtual void OnPortGone(bool bInput) = 0;
  // An open was refused: another program holds the port. Any thread.
  virtual void OnPortBusy(bool bInput) = 0;
};

class CMessageTap : public CMidiDriver {
public:
  CMessageTap(CMidiDriver& inner, CMessageObserver& observer);
  ~CMessageTap() override;

  int InGetNumDevs() override { return m_inner.InGetNumDevs(); }
  std::string InGetDevName(int nDeviceId) override { return m_inner.InGetDevName(nDeviceId); }
  bool InMayBeRealDevice(int nDeviceId) override { return m_inner.InMayBeRealDevice(nDeviceId); }
  int InOpen(CMidiInHandle** phMidiIn, int nDeviceId, MidiInProcFn pfnCallback,
             void* pInstance) override;
  int InReset(CMidiInHandle* h) override { return m_inner.InReset(h); }
  int InPrepareHeader(CMidiInHandle* h, MidiHeader* p) override { return m_inner.InPrepareHeader(h, p); }
  int InAddBuffer(CMidiInHandle* h, MidiHeader* p) override { return m_inner.InAddBuffer(h, p); }
  int InStart(CMidiInHandle* h) override { return m_inner.InStart(h); }
  int InStop(CMidiInHandle* h) override { return m_inner.InStop(h); }
  int InUnprepareHeader(CMidiInHandle* h, MidiHeader* p) override { return m_inner.InUnprepareHeader(h, p); }
  int InClose(CMidiInHandle* hMidiIn) override;
  int OutGetNumDevs() override { return m_inner.OutGetNumDevs(); }
  std::string OutGetDevName(int nDeviceId) override { return m_inner.OutGetDevName(nDeviceId); }
  bool OutMayBeRealDevice(int nDeviceId) override { return m_inner.OutMayBeRealDevice(nDeviceId); }
  int OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) override;
  int OutPrepareHeader(CMidiOutHandle* h, MidiHeader* p) override { return m_inner.OutPrepareHeader(h, p); }
  int OutLongMsg(CMidiOutHandle* hMidiOut, MidiHeader* pHeader) override;
  int OutShortMsg(CMidiOutHandle* hMidiOut, uint32_t nMsg) override;
  int OutClose(CMidiOutHandle* h) override { return m_inner.OutClose(h); }
  std::string SystemName(int nDeviceId, bool bInput) override {
    return m_inner.SystemName(nDeviceId, bInput);
  }
  std::string OpenFailure(int nDeviceId, bool bInput) override {
    return m_inner.OpenFailure(nDeviceId, bInput);
  }

private:
  // What an open input's callback needs to reach the owner's callback.
  struct CInput {
    CMessageTap* pTap;
    CMidiInHandle* hMidiIn;
    MidiInProcFn pfnCallback;
    void* pInstance;
  };
  static void TapProc(CMidiInHandle* hMidiIn, unsigned nMsg, void* pInstance, uintptr_t nParam1,
                      uintptr_t nParam2);
  // Passes an output's result on, telling the observer of a device gone.
  int OutResult(int nResult);

  CMidiDriver& m_inner;
  CMessageObserver& m_observer;
  std::mutex m_lock; // guards m_inputs
  std::vector<CInput*> m_inputs;
};
