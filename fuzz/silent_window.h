// A window for the fuzz targets' hubs: shows nothing, and an error box is
// dismissed at once.
#pragma once

#include "app/updater_window.h"

#include <string>

class CSilentWindow : public CUpdaterWindow {
public:
  void SetCaption(const std::string&) override {}
  void SetControlText(int, const std::string&) override {}
  void EnableControl(int, bool) override {}
  void SetProgressRange(int, int, int) override {}
  void SetProgressPos(int, int) override {}
  void ResetList(int) override {}
  void AddListString(int, const std::string&) override {}
  void SetListCurSel(int, int) override {}
  void ShowErrorBox(int, const std::string&) override {}
  void AskBeforeClosing(bool) override {}
  void MarkGone() override {}
};
