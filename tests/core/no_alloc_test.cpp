// Assembling and sending a message allocates nothing: this test program's
// global operator new counts the allocations of a thread while it asks.
#include "app/vantor_updator_dlg.h"
#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "platform/virtual/virtual_midi.h"
#include "protocol/sysex_catalogue.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/scripted_window.h"
#include "tests/support/sink_driver.h"

#include <gtest/gtest.h>

#include <new>

namespace {

TEST(Sending, AllocatesNothing) {
  CSinkDriver driver;
  CScriptedWindow window;
  CVantorUpdatorDlg dlg(driver, window, 1);
  dlg.FillPortLists();
  ASSERT_EQ(dlg.m_cmbMidiOut.GetCurSel(), -1);
  dlg.m_cmbMidiOut.SetCurSel(0);

  BeginCountingAllocations();
  const int nResult = dlg.SendIdentityRequest();
  dlg.SendIdentityReply();
  dlg.SendReply(0);
  dlg.SendErase();
  dlg.SendFinish();
  dlg.SendBlock(0xA0000, 9216);
  dlg.SendBlock(0xEC001, MAX_BLOCK_LENGTH);
  dlg.SendBlock(0xEFFFF, 2); // refused: nothing sent
  dlg.SetIdentityModel(0x00);
  const int nAllocations = EndCountingAllocations();

  EXPECT_EQ(nResult, 0);
  EXPECT_EQ(driver.m_nMessages, 7);
  EXPECT_EQ(driver.m_nBytes, 6u + 15 + 7 + 6 + 6 + 10551 + 18742);
  EXPECT_EQ(nAllocations, 0);
}

// The real path to an in-process device: the output port opens and closes
// the virtual device for every message.
TEST(Sending, ThroughTheVirtualBackendAllocatesNothing) {
  struct CCountingModel : CVirtualDeviceModel {
    void OnLongMsg(const uint8_t*, uint32_t nCount) override { nBytes += nCount; }
    size_t nBytes = 0;
  } model;
  CVirtualMidiBackend backend;
  backend.Attach(backend.AddDevice("Sink", "Sink"), &model);
  CScriptedWindow window;
  {
    CVantorUpdatorDlg dlg(backend, window, 1);
    dlg.FillPortLists();
    dlg.m_cmbMidiOut.SetCurSel(0);
    BeginCountingAllocations();
    dlg.SendIdentityRequest();
    dlg.SendErase();
    dlg.SendBlock(0xA0000, 9216);
    dlg.SendFinish();
    EXPECT_EQ(EndCountingAllocations(), 0);
  }
  backend.Attach(0, nullptr);
  EXPECT_EQ(model.nBytes, 6u + 6 + 10551 + 6);
}

// The counter itself counts: a failure of the test above means something.
TEST(Sending, CounterSeesAnAllocation) {
  BeginCountingAllocations();
  static int* volatile s_p; // escapes, so the allocation cannot be elided
  s_p = new (std::nothrow) int[4];
  EXPECT_EQ(EndCountingAllocations(), 1);
  delete[] s_p;
}

} // namespace
