// The main dialog on its hub, with the simulated Korvex under the copy's
// preferred port name, shown on the offscreen platform.
#pragma once

#include "app/device_list.h"
#include "app/vantor_updator_dlg.h"
#include "ui/updater_dialog.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

// No time limit is met in these tests; polls and pauses are short.
UpdateTiming UiTiming();

class CUiRig {
public:
  explicit CUiRig(int nInstanceNo = 1, const CKorvexSimOptions& options = {});
  // As the application ends: the window is gone, then the hub goes.
  ~CUiRig();
  CUiRig(const CUiRig&) = delete;
  CUiRig& operator=(const CUiRig&) = delete;

  QPushButton* Button(int nId) const;
  QComboBox* List(int nId) const;
  QLineEdit* Status() const;
  QProgressBar* Progress() const;
  // The four controls that an update disables.
  bool UpdateControlsEnabled(bool bEnabled) const;

  CDeviceList m_platform;
  CKorvexSim& m_sim;
  CUpdaterDialog m_dlg;
  std::unique_ptr<CVantorUpdatorDlg> m_pHub;
};

// Runs an action on the first visible window of type T, from whichever
// event loop runs then (a modal box's included); gives up after a generous
// bound, or when this object goes.
class CWhenShown {
public:
  CWhenShown(std::function<QWidget*()> fnFind, std::function<void(QWidget*)> fnAction,
             int nTimeoutMs);
  ~CWhenShown();
  CWhenShown(const CWhenShown&) = delete;
  CWhenShown& operator=(const CWhenShown&) = delete;
  bool Ran() const { return m_bRan; }

private:
  QTimer m_timer;
  bool m_bRan = false;
  int m_nTicksLeft;
};

template <class T>
std::unique_ptr<CWhenShown> WhenShown(std::function<void(T*)> fnAction, int nTimeoutMs = 30000) {
  return std::make_unique<CWhenShown>(
      []() -> QWidget* {
        for (QWidget* pWindow : QApplication::topLevelWidgets()) {
          if (dynamic_cast<T*>(pWindow) && pWindow->isVisible())
            return pWindow;
        }
        return nullptr;
      },
      [fnAction](QWidget* pWindow) { fnAction(dynamic_cast<T*>(pWindow)); }, nTimeoutMs);
}

// Clicks the OK button of a message box.
void ClickOk(QWidget* pBox);
