// A prepared hub on the virtual backend, with the process-wide model code and
// identity reply back at their start values before and after each test.
#pragma once

#include "protocol/sysex_catalogue.h"
#include "tests/support/hub_rig.h"

#include <gtest/gtest.h>

class HubTest : public ::testing::Test {
protected:
  HubTest() { ResetProtocolState(); rig.Prepare(); }
  ~HubTest() override { ResetProtocolState(); }
  std::vector<Bytes> Sent() const { return rig.m_device.Messages(); }

  CHubRig rig;
  CVantorUpdatorDlg& dlg = *rig.m_pDlg;
};
