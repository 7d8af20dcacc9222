// The machine's ALSA rawmidi ports: whatever the machine has (often none),
// the lists are consistent and ids past them are refused.
#include "platform/linux/alsa_midi.h"

#include <gtest/gtest.h>

#if KORVEX_HAVE_ALSA

namespace {

TEST(AlsaMidi, ListsTheMachinesPortsWithoutError) {
  CAlsaMidiBackend backend;
  for (const bool bInput : {true, false}) {
    SCOPED_TRACE(bInput ? "input" : "output");
    const int nCount = bInput ? backend.InGetNumDevs() : backend.OutGetNumDevs();
    ASSERT_GE(nCount, 0);
    for (int nId = 0; nId < nCount; ++nId) {
      EXPECT_FALSE((bInput ? backend.InGetDevName(nId) : backend.OutGetDevName(nId)).empty());
      EXPECT_TRUE(bInput ? backend.InMayBeRealDevice(nId) : backend.OutMayBeRealDevice(nId));
    }
    EXPECT_FALSE(bInput ? backend.InMayBeRealDevice(nCount) : backend.OutMayBeRealDevice(nCount));
    EXPECT_TRUE((bInput ? backend.InGetDevName(-1) : backend.OutGetDevName(-1)).empty());
  }
  CMidiInHandle* hIn = nullptr;
  EXPECT_EQ(backend.InOpen(&hIn, backend.InGetNumDevs(), nullptr, nullptr), MIDI_NO_SUCH_DEVICE);
  CMidiOutHandle* hOut = nullptr;
  EXPECT_EQ(backend.OutOpen(&hOut, -1), MIDI_NO_SUCH_DEVICE);
}

} // namespace

#endif
