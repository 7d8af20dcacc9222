// Assembling and sending a message allocates nothing: this test program's
// global operator new counts the allocations of a thread while it asks.
#include "app/vantor_updator_dlg.h"
#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "tests/support/scripted_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_bCounting = false;
std::atomic<int> g_nAllocations{0};

void* Allocate(std::size_t nSize) {
  if (t_bCounting)
    ++g_nAllocations;
  return std::malloc(nSize ? nSize : 1);
}
} // namespace

void* operator new(std::size_t nSize) {
  if (void* p = Allocate(nSize))
    return p;
  std::abort(); // no exceptions in this program
}
void* operator new[](std::size_t nSize) { return operator new(nSize); }
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void* operator new[](std::size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// One output device that takes every message without allocating: the
// handle is a member, and a message only adds to a count.
class CNonAllocatingDriver : public CMidiDriver {
public:
  int InGetNumDevs() override { return 0; }
  std::string InGetDevName(int) override { return std::string(); }
  bool InIsHardware(int) override { return false; }
  int InOpen(CMidiInHandle**, int, MidiInProcFn, void*) override { return MIDIERR_BADDEVICEID; }
  int InReset(CMidiInHandle*) override { return MIDIERR_INVALHANDLE; }
  int InPrepareHeader(CMidiInHandle*, MidiHeader*) override { return MIDIERR_INVALHANDLE; }
  int InAddBuffer(CMidiInHandle*, MidiHeader*) override { return MIDIERR_INVALHANDLE; }
  int InStart(CMidiInHandle*) override { return MIDIERR_INVALHANDLE; }
  int InStop(CMidiInHandle*) override { return MIDIERR_INVALHANDLE; }
  int InUnprepareHeader(CMidiInHandle*, MidiHeader*) override { return MIDIERR_INVALHANDLE; }
  int InClose(CMidiInHandle*) override { return MIDIERR_INVALHANDLE; }
  int OutGetNumDevs() override { return 1; }
  std::string OutGetDevName(int) override { return "Sink"; }
  bool OutIsHardware(int) override { return false; }
  int OutOpen(CMidiOutHandle** phMidiOut, int nDeviceId) override {
    if (nDeviceId != 0)
      return MIDIERR_BADDEVICEID;
    *phMidiOut = &m_handle;
    return MIDIERR_NOERROR;
  }
  int OutPrepareHeader(CMidiOutHandle*, MidiHeader* pHeader) override {
    pHeader->nFlags |= MIDIHDR_PREPARED;
    return MIDIERR_NOERROR;
  }
  int OutLongMsg(CMidiOutHandle*, MidiHeader* pHeader) override {
    ++m_nMessages;
    m_nBytes += pHeader->nBufferLength;
    return MIDIERR_NOERROR;
  }
  int OutShortMsg(CMidiOutHandle*, uint32_t) override { return MIDIERR_NOERROR; }
  int OutClose(CMidiOutHandle*) override { return MIDIERR_NOERROR; }

  CMidiOutHandle m_handle{this};
  int m_nMessages = 0;
  size_t m_nBytes = 0;
};

TEST(Sending, AllocatesNothing) {
  CNonAllocatingDriver driver;
  CScriptedWindow window;
  CVantorUpdatorDlg dlg(driver, window, 1);
  dlg.m_pImage = LocateFirmwareImage();
  dlg.FillPortLists();
  ASSERT_EQ(dlg.m_cmbMidiOut.GetCurSel(), -1);
  dlg.m_cmbMidiOut.SetCurSel(0);

  t_bCounting = true;
  const int nResult = dlg.SendIdentityRequest();
  dlg.SendIdentityReply();
  dlg.SendReply(0);
  dlg.SendErase();
  dlg.SendFinish();
  dlg.SendBlock(0xA0000, 9216);
  dlg.SendBlock(0xEC001, MAX_BLOCK_LENGTH);
  dlg.SendBlock(0xEFFFF, 2); // refused: nothing sent
  SetIdentityModel(0x00);
  t_bCounting = false;

  EXPECT_EQ(nResult, 0);
  EXPECT_EQ(driver.m_nMessages, 7);
  EXPECT_EQ(driver.m_nBytes, 6u + 15 + 7 + 6 + 6 + 10551 + 18742);
  EXPECT_EQ(g_nAllocations.load(), 0);
}

// The counter itself counts: a failure of the test above means something.
TEST(Sending, CounterSeesAnAllocation) {
  t_bCounting = true;
  const int nBefore = g_nAllocations.load();
  static int* volatile s_p; // escapes, so the allocation cannot be elided
  s_p = new (std::nothrow) int[4];
  t_bCounting = false;
  EXPECT_EQ(g_nAllocations.load(), nBefore + 1);
  delete[] s_p;
}

} // namespace
