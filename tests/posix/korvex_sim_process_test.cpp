// korvex-sim as a separate program: it names its pty on the first line,
// answers through a port given by that path, and ends with status 0 on
// SIGTERM.
#include "posix_test_support.h"

#include "midi/dx_midi_in.h"
#include "midi/dx_midi_out.h"
#include "platform/posix/stream_midi.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

namespace {

TEST(KorvexSimProcess, AnswersOnItsPtyAndEndsOnSigterm) {
  int anOut[2];
  ASSERT_EQ(pipe(anOut), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, anOut[1], 1);
  posix_spawn_file_actions_addclose(&actions, anOut[0]);
  char szProgram[] = KORVEX_SIM_PATH;
  char szModel[] = "--model";
  char szCode[] = "54";
  char* apszArgs[] = {szProgram, szModel, szCode, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, szProgram, &actions, nullptr, apszArgs, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(anOut[1]);

  FILE* pOut = fdopen(anOut[0], "r");
  char szLine[256] = {};
  ASSERT_NE(std::fgets(szLine, sizeof szLine, pOut), nullptr);
  std::string strPath = szLine;
  ASSERT_FALSE(strPath.empty());
  ASSERT_EQ(strPath.back(), '\n');
  strPath.pop_back();

  {
    CStreamMidiBackend backend;
    const int nDevice = backend.AddPort(strPath);
    CDxMidiIn midiIn(backend);
    midiIn.m_nDeviceId = nDevice;
    ASSERT_EQ(midiIn.Start(), 1);
    // Two messages, each with its own open and close of the output, as the
    // updater sends them: the line stays up between them.
    CDxMidiOut midiOut(backend);
    for (int nRound = 0; nRound < 2; ++nRound) {
      SCOPED_TRACE(nRound);
      std::vector<uint8_t> request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
      ASSERT_EQ(midiOut.Open(nDevice), 1);
      MidiHeader header{request.data(), uint32_t(request.size()), 0, MIDI_HEADER_PREPARED};
      EXPECT_EQ(midiOut.SendLongMsg(&header), 1);
      midiOut.Close();
      const std::vector<std::vector<uint8_t>> replies = TakeSysEx(midiIn, 15);
      ASSERT_EQ(replies.size(), 1u);
      ASSERT_EQ(replies[0].size(), 15u);
      EXPECT_EQ(replies[0][0], 0xF0);
      EXPECT_EQ(replies[0][4], 0x02); // identity reply
      EXPECT_EQ(replies[0][6], 0x54); // the model code asked for
      EXPECT_EQ(replies[0].back(), 0xF7);
    }
  }

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int nStatus = 0;
  ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);
  std::fclose(pOut);
}

} // namespace
