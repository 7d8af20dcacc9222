// A prepared hub on the virtual backend.
#pragma once

#include "protocol/sysex_catalogue.h"
#include "tests/support/hub_rig.h"

#include <gtest/gtest.h>

class HubTest : public ::testing::Test {
protected:
  HubTest() { rig.Prepare(); }
  std::vector<Bytes> Sent() const { return rig.m_device.Messages(); }

  CHubRig rig;
  CVantorUpdatorDlg& dlg = *rig.m_pDlg;
};
