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

// korvex-sim started with the arguments; the first line it prints, without
// its newline, in strLine (empty when none came).
pid_t StartSim(std::vector<std::string> args, std::string& strLine) {
  int anOut[2];
  if (pipe(anOut) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, anOut[1], 1);
  posix_spawn_file_actions_addclose(&actions, anOut[0]);
  args.insert(args.begin(), KORVEX_SIM_PATH);
  std::vector<char*> argv;
  for (std::string& strArg : args)
    argv.push_back(strArg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, KORVEX_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(anOut[1]);
  FILE* pOut = fdopen(anOut[0], "r");
  char szLine[256] = {};
  strLine = pOut && std::fgets(szLine, sizeof szLine, pOut) ? szLine : "";
  if (!strLine.empty() && strLine.back() == '\n')
    strLine.pop_back();
  if (pOut)
    std::fclose(pOut);
  return pid;
}

// The exit status of the child, -1 when it did not exit normally.
int ExitStatus(pid_t pid) {
  int nStatus = 0;
  if (waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus))
    return -1;
  return WEXITSTATUS(nStatus);
}

TEST(KorvexSimProcess, AnswersOnItsPtyAndEndsOnSigterm) {
  std::string strPath;
  const pid_t pid = StartSim({"--model", "54"}, strPath);
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(strPath.empty());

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
  EXPECT_EQ(ExitStatus(pid), 0);
}

// Given an existing port (here a terminal), it serves there, names it on its
// first line, and ends with status 1 once the port has gone (hung up).
TEST(KorvexSimProcess, ServesOnThePortGivenAndEndsWhenItGoes) {
  CPtyPair pty;
  ASSERT_FALSE(pty.m_strSlave.empty());
  std::string strLine;
  const pid_t pid = StartSim({"--device", pty.m_strSlave}, strLine);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(strLine, pty.m_strSlave);
  ASSERT_TRUE(WriteFully(pty.m_fdMaster, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
  const std::vector<uint8_t> reply = ReadFully(pty.m_fdMaster, 15, 64);
  ASSERT_EQ(reply.size(), 15u);
  EXPECT_EQ(reply[4], 0x02); // identity reply
  EXPECT_EQ(reply[6], 0x53);
  pty.CloseMaster();
  EXPECT_EQ(ExitStatus(pid), 1);
}

TEST(KorvexSimProcess, RefusesAPortThatIsNoMidiPort) {
  std::string strLine;
  for (const char* pszPort : {"/dev/null", "/nonexistent/port", "hw:99,0,0", "hw:x"}) {
    SCOPED_TRACE(pszPort);
    const pid_t pid = StartSim({"--device", pszPort}, strLine);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(strLine, "");
    EXPECT_EQ(ExitStatus(pid), 1);
  }
}

} // namespace
