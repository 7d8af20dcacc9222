// One copy of the updater from start to end, in the one order that cannot
// deadlock. Construction claims the instance number and builds the device
// list; Open builds the hub on its window. Destruction first closes as the
// window does (the hub learns, then the window is gone, so a worker waiting
// on the window is released and finds the hub closing), then destroys the
// hub (which stops the timer and waits for the worker), the window, the
// driver, the device list, and last gives the instance number back.
#pragma once

#include "app/device_list.h"
#include "app/updater_window.h"
#include "app/vantor_updator_app.h"
#include "app/vantor_updator_dlg.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CUpdaterSession {
public:
  // bWithoutNumber: a copy that only looks (a listing) goes on without an
  // instance number when all are taken; GetInstanceNo() is then 0.
  explicit CUpdaterSession(bool bWithoutNumber = false);
  ~CUpdaterSession();
  CUpdaterSession(const CUpdaterSession&) = delete;
  CUpdaterSession& operator=(const CUpdaterSession&) = delete;

  // True when no instance number could be claimed: show RefusalText() and
  // end; nothing else was built.
  bool IsRefused() const { return !m_pDevices; }
  // Every number taken (InstanceRefusalText()), or why no folder can keep
  // the instance locks.
  std::string RefusalText() const { return m_app.RefusalText(); }
  bool IsLockFolderUnusable() const { return m_app.IsLockFolderUnusable(); }
  // The numbers passed over for a wrong lock file, each with what is wrong.
  const std::vector<std::string>& SkippedLocks() const { return m_app.SkippedLocks(); }
  int GetInstanceNo() const { return m_app.GetInstanceNo(); }
  bool HasInstanceNumber() const { return m_app.GetInstanceNo() > 0; }
  // Devices join the list before Open.
  CDeviceList& Devices() { return *m_pDevices; }
  // The devices a front end's options ask for, before Open: the built-in
  // simulated Korvex, and each port given by path (in both lists). The
  // lists select the last port given, else the simulated Korvex.
  void AddDevices(bool bSimulate, const std::vector<std::string>& portPaths = {});

  // Builds the hub for the window, once. The hub drives pDriver when given
  // (a driver over Devices().Driver()), else the device list. The session
  // owns both, so they outlive the hub.
  template <class TWindow>
  TWindow& Open(std::unique_ptr<TWindow> pWindow, const UpdateTiming& timing = UpdateTiming(),
                std::unique_ptr<CMidiDriver> pDriver = nullptr) {
    TWindow& window = *pWindow;
    m_pWindow = std::move(pWindow);
    m_pDriver = std::move(pDriver);
    CreateHub(timing);
    return window;
  }
  CVantorUpdatorDlg& Hub() { return *m_pHub; }
  // The device id that the lists select in place of the preferred names:
  // the port the owner named last, else the simulated Korvex; -1: none.
  int PinnedPort(bool bInput) const;

  // The window has closed: the hub's OnDestroy, then the window is gone for
  // the hub. Idempotent; destruction does it too.
  void Close();

private:
  void CreateHub(const UpdateTiming& timing);

  // Destroyed in the reverse order: the hub first, the instance number last.
  CVantorUpdatorApp m_app;
  std::unique_ptr<CDeviceList> m_pDevices;
  std::unique_ptr<CMidiDriver> m_pDriver;
  std::unique_ptr<CUpdaterWindow> m_pWindow;
  std::unique_ptr<CVantorUpdatorDlg> m_pHub;
  // The last port given by path, in each list; -1: none.
  int m_nPortPathInId = -1;
  int m_nPortPathOutId = -1;
};
