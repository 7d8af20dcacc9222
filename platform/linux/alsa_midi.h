// The machine's raw MIDI ports through ALSA rawmidi: every input and every
// output subdevice of every card, in the order card, device, subdevice. The
// lists are read again each time their count is asked for, so that a rescan
// sees devices plugged in since. A machine without sound support has no
// devices, and that is no error.
#pragma once

#include "platform/posix/channel_midi.h"

#include <mutex>
#include <string>
#include <vector>

class CAlsaMidiBackend : public CChannelMidiBackend {
public:
  // Keeps alsa-lib from printing its own error messages: failures are
  // reported through the results.
  CAlsaMidiBackend();

  int InGetNumDevs() override;
  std::string InGetDevName(int nDeviceId) override;
  bool InMayBeRealDevice(int nDeviceId) override;
  int OutGetNumDevs() override;
  std::string OutGetDevName(int nDeviceId) override;
  bool OutMayBeRealDevice(int nDeviceId) override;

protected:
  // The key is the subdevice's hardware name, "hw:card,device,subdevice".
  std::string DeviceKey(int nDeviceId, bool bInput) override;
  bool IsDeviceKey(int nDeviceId, bool bInput, const std::string& strKey) override;
  std::unique_ptr<CMidiByteChannel> NewChannel() override;

private:
  struct CPort {
    std::string m_strHwName;
    std::string m_strName;
  };
  // Reads the ports of one direction from the cards; returns their count.
  int Rescan(bool bInput);
  // The port at nDeviceId, nullptr when there is none; under m_lock.
  const CPort* Find(int nDeviceId, bool bInput) const;
  // A copy of the port at nDeviceId, empty when there is none.
  CPort Port(int nDeviceId, bool bInput);

  std::mutex m_lock; // guards both lists
  std::vector<CPort> m_ins;
  std::vector<CPort> m_outs;
};
