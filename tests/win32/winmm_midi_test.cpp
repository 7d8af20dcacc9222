// The WinMM backend opens and closes its devices one at a time in the
// process. Here the platform's calls are stand-ins whose handle table takes
// a free slot as Wine's WinMM does, without a lock of its own: two opens at
// once on two threads would take the same slot, and one thread's handle
// would then lead to the other's device.
#include "platform/windows/winmm_midi.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int SLOTS = 64;
constexpr int FREE = -1;
constexpr int OUTPUT = 1000; // an output device's mark in a slot

std::array<std::atomic<int>, SLOTS> g_slots;
// The handle the last open on this thread gave.
thread_local UINT_PTR t_nHandle = 0;

MMRESULT Take(int nDevice) {
  for (int i = 0; i < SLOTS; ++i) {
    if (g_slots[i].load() != FREE)
      continue;
    std::this_thread::yield(); // another open may look meanwhile
    g_slots[i].store(nDevice);
    t_nHandle = UINT_PTR(i) | 0x8000;
    return MMSYSERR_NOERROR;
  }
  return MMSYSERR_NOMEM;
}

MMRESULT Give(UINT_PTR nHandle) {
  g_slots[nHandle & 0x7FFF].store(FREE);
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI InOpen(LPHMIDIIN phMidiIn, UINT nDeviceId, DWORD_PTR, DWORD_PTR, DWORD) {
  const MMRESULT nResult = Take(int(nDeviceId));
  *phMidiIn = reinterpret_cast<HMIDIIN>(t_nHandle);
  return nResult;
}
MMRESULT WINAPI InClose(HMIDIIN hMidiIn) { return Give(reinterpret_cast<UINT_PTR>(hMidiIn)); }
MMRESULT WINAPI OutOpen(LPHMIDIOUT phMidiOut, UINT nDeviceId, DWORD_PTR, DWORD_PTR, DWORD) {
  const MMRESULT nResult = Take(OUTPUT + int(nDeviceId));
  *phMidiOut = reinterpret_cast<HMIDIOUT>(t_nHandle);
  return nResult;
}
MMRESULT WINAPI OutClose(HMIDIOUT hMidiOut) { return Give(reinterpret_cast<UINT_PTR>(hMidiOut)); }

void NoInput(CMidiInHandle*, unsigned, void*, uintptr_t, uintptr_t) {}

TEST(WinMmMidi, OpensOnManyThreadsEachGetAHandleOfTheirOwnDevice) {
  for (std::atomic<int>& slot : g_slots)
    slot.store(FREE);
  CWinMmMidiBackend backend({&InOpen, &InClose, &OutOpen, &OutClose});
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 1000;
  std::atomic<int> nWrong{0};
  std::atomic<int> nFailed{0};
  std::vector<std::thread> threads;
  for (int nDevice = 0; nDevice < THREADS; ++nDevice) {
    threads.emplace_back([&, nDevice] {
      for (int nRound = 0; nRound < ROUNDS; ++nRound) {
        CMidiInHandle* hIn = nullptr;
        CMidiOutHandle* hOut = nullptr;
        if (backend.InOpen(&hIn, nDevice, &NoInput, nullptr) != MIDI_OK) {
          ++nFailed;
          continue;
        }
        nWrong += g_slots[t_nHandle & 0x7FFF].load() != nDevice;
        if (backend.OutOpen(&hOut, nDevice) == MIDI_OK) {
          nWrong += g_slots[t_nHandle & 0x7FFF].load() != OUTPUT + nDevice;
          nFailed += backend.OutClose(hOut) != MIDI_OK;
        } else {
          ++nFailed;
        }
        nFailed += backend.InClose(hIn) != MIDI_OK;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(nWrong.load(), 0);
  EXPECT_EQ(nFailed.load(), 0);
  for (const std::atomic<int>& slot : g_slots)
    EXPECT_EQ(slot.load(), FREE);
}

} // namespace
