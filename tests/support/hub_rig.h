// A hub on the virtual backend with a scripted window and a recording
// device, for tests that drive the hub's members directly.
#pragma once

#include "app/vantor_updator_dlg.h"
#include "platform/virtual/virtual_midi.h"
#include "tests/support/recording_device.h"
#include "tests/support/scripted_window.h"

#include <memory>

// Time limits and periods short enough for tests; the event waits they
// bound still end as soon as the reply comes.
UpdateTiming ShortTiming();

// The name of the rig's device: one of the preferred names, so the port
// lists select it.
constexpr char RIG_DEVICE_NAME[] = "USB Audio Device";

class CHubRig {
public:
  // Adds a synthesizer and then the rig's device (ids 0 and 1 on both
  // sides), attaches the recorder and builds the hub. The hub is not
  // initialised: call Prepare or m_pDlg->OnInitDialog().
  explicit CHubRig(const UpdateTiming& timing = ShortTiming(), int nInstanceNo = 1);
  // Marks the window gone, then destroys the hub before the rest.
  ~CHubRig();
  CHubRig(const CHubRig&) = delete;
  CHubRig& operator=(const CHubRig&) = delete;

  // What OnInitDialog does except starting the timer: the port lists, so
  // that PollInbound can be called directly.
  void Prepare();
  // Starts the hub's input port on the device selected in the MIDI IN list.
  bool StartInput();
  // Transmits one message to the hub and waits until its input has it.
  bool Receive(const Bytes& bytes) { return m_device.Send(bytes); }

  CVirtualMidiBackend m_backend;
  const int m_nSynthDevice;
  const int m_nDevice;
  CRecordingDevice m_device;
  CScriptedWindow m_window;
  std::unique_ptr<CVantorUpdatorDlg> m_pDlg;
};
