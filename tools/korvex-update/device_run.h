// One Korvex's run as korvex-update makes it, a single run's and each of
// --all's alike: its own update object on a pair of ports of the process's
// driver, and the account of what happened, kept from the update's events
// and the wire's results (never from the bytes on the wire).
#pragma once

#include "engine/korvex_update.h"
#include "tools/korvex-update/error_report.h"
#include "tools/korvex-update/wake_call.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CDeviceRun : private CUpdateObserver {
public:
  // The driver and the image outlive the run; every run of the process
  // shares the one image.
  CDeviceRun(CMidiDriver& driver, std::shared_ptr<const CFirmwareImage> pImage,
             const UpdateTiming& timing, const CPortInfo& in, const CPortInfo& out);
  ~CDeviceRun() override;
  CDeviceRun(const CDeviceRun&) = delete;
  CDeviceRun& operator=(const CDeviceRun&) = delete;

  // Told every event and message after the account has taken it. Before
  // Open.
  void AddObserver(CUpdateObserver* pObserver) { m_update.AddObserver(pObserver); }
  // Called on any thread when a port goes away: whoever watches the run
  // looks again.
  void SetWake(std::function<void()> onChange) { m_wake.Set(std::move(onChange)); }

  // Opens the input, starts the dispatcher and readies one Identify or Run:
  // a Stop from now on ends it. False when the input cannot be opened
  // (OpenFailureReport says why). On the thread that gives Stop.
  bool Open();
  // True when the image may go to these ports (a placeholder updates only
  // ports that cannot be a real device).
  bool MayUpdate() { return m_update.MayUpdate(m_in.nId, m_out.nId); }
  // Sends the identity request and waits for the answer; the reply is then
  // in Identity(). On the caller's thread.
  CKorvexUpdate::IdentifyResult Identify();
  // Runs the update, fnMayErase asked before the erase; its last event.
  CUpdateEvent Run(std::function<bool()> fnMayErase);
  // Ends a running Identify or Run at once, a send to a device that takes
  // no bytes included; no later send reaches the device through this
  // driver (CMidiDriver::StopSends). Any thread.
  void Stop();

  CRunAccount Account();
  IdentityReplyRecord Identity() { return m_update.IdentityReply(); }
  // What a report of this run is made from.
  CFailureContext Context();
  // The report of an input (bInput) or output that could not be opened.
  CErrorReport OpenFailureReport(bool bInput);
  // The update object itself, for a test that sends its messages one by one.
  CKorvexUpdate& Update() { return m_update; }
  const CPortInfo& In() const { return m_in; }
  const CPortInfo& Out() const { return m_out; }

private:
  void OnUpdateEvent(const CUpdateEvent& event) override;
  void OnWireMessage(const CWireMessage& message) override;
  void OnPortGone(bool bInput) override;

  CMidiDriver& m_driver;
  const UpdateTiming m_timing;
  const CPortInfo m_in;
  const CPortInfo m_out;
  CKorvexUpdate m_update;
  CWakeCall m_wake; // called with m_lock not held
  std::mutex m_lock; // guards the members below
  CRunAccount m_account;
};
