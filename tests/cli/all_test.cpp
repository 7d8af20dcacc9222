// korvex-update --all against several korvex-sim on pseudo-terminals: who is
// updated, who is skipped and left alone, what one device's failure does to
// the others, and the exit status of the whole job.
#include "app/instance_name.h"
#include "app/vantor_updator_app.h"
#include "platform/instance_lock.h"
#include "protocol/firmware_image.h"
#include "res/texts.h"
#include "tools/korvex-update/all_ports.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BOUND_MS = 60000;
const std::string UPDATE = KORVEX_UPDATE_PATH;
const std::string SIM = KORVEX_SIM_PATH;
// Long enough for a loaded machine's Korvex to answer, short enough that a
// silent device does not hold up the test.
const std::string TIME_LIMIT = "4000";

class AllTest : public ::testing::Test {
protected:
  // One korvex-sim per entry, each writing its flash when its update
  // finishes.
  void StartSims(const std::vector<std::vector<std::string>>& options) {
    for (size_t i = 0; i < options.size(); ++i) {
      std::vector<std::string> args = options[i];
      args.insert(args.end(), {"--flash-out", Flash(i)});
      m_sims.push_back(std::make_unique<CSimProcess>(SIM, args));
      ASSERT_FALSE(m_sims.back()->Path().empty()) << m_sims.back()->Process().Err();
    }
  }
  std::string Flash(size_t nSim) const { return m_dir.Path("flash" + std::to_string(nSim)); }
  const std::string& Pty(size_t nSim) const { return m_sims[nSim]->Path(); }

  // korvex-update --all on every simulator's pty, with the options.
  void StartAll(std::vector<std::string> args) {
    args.insert(args.begin(), {"--all", "--time-limit", TIME_LIMIT});
    for (const auto& pSim : m_sims)
      args.insert(args.end(), {"--port", pSim->Path()});
    m_pUpdate = std::make_unique<CChildProcess>(
        UPDATE, args, std::vector<std::string>{"XDG_RUNTIME_DIR=" + m_dir.Root()});
  }
  int RunAll(const std::vector<std::string>& args) {
    StartAll(args);
    return m_pUpdate->Wait(BOUND_MS);
  }
  const std::string& Out() const { return m_pUpdate->Out(); }
  const std::string& Err() const { return m_pUpdate->Err(); }

  // Ends the simulator, which writes its flash if an update finished: true
  // when it holds the image; false when it was never written.
  bool FlashHoldsTheImage(size_t nSim) {
    return FlashHolds(nSim, std::string(reinterpret_cast<const char*>(LocateFirmwareImage()),
                                        IMAGE_SIZE));
  }
  bool FlashHolds(size_t nSim, const std::string& strBytes) {
    m_sims[nSim]->Process().Signal(SIGTERM);
    EXPECT_EQ(m_sims[nSim]->Process().Wait(BOUND_MS), 0);
    return ReadWholeFile(Flash(nSim)) == strBytes;
  }

  // Waits until the output holds strText.
  ::testing::AssertionResult OutputHolds(const std::string& strText) {
    if (m_pUpdate->WaitForOutput(strText, BOUND_MS))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no " << strText << " in\n" << Out() << Err();
  }

  // The line of the output that begins with strStart, empty when none.
  static std::string LineOf(const std::string& strText, const std::string& strStart) {
    for (size_t nAt = 0; nAt < strText.size();) {
      const size_t nEnd = std::min(strText.find('\n', nAt), strText.size());
      if (strText.compare(nAt, strStart.size(), strStart) == 0)
        return strText.substr(nAt, nEnd - nAt);
      nAt = nEnd + 1;
    }
    return {};
  }
  // The summary's row of the device.
  std::string RowOf(size_t nSim) const { return LineOf(Out(), Pty(nSim) + " "); }
  // The JSON line of event strEvent for the port, empty when none.
  std::string EventOf(const std::string& strEvent, const std::string& strPort) const {
    return LineOf(Out(), "{\"port\":\"" + strPort + "\",\"system\":\"" + strPort +
                             "\",\"event\":\"" + strEvent + "\"");
  }

  CTempDir m_dir;
  std::vector<std::unique_ptr<CSimProcess>> m_sims;
  std::unique_ptr<CChildProcess> m_pUpdate;
};

TEST_F(AllTest, UpdatesEveryKorvexAndLeavesTheOthersAlone) {
  StartSims({{}, {}, {"--model", "41"}, {}, {"--silent", "identity"}, {}});
  ASSERT_EQ(RunAll({"--json"}), 0) << Out() << Err();
  const std::vector<size_t> korvexes = {0, 1, 3, 5};
  for (size_t i = 0; i < m_sims.size(); ++i) {
    SCOPED_TRACE(Pty(i));
    const bool bKorvex = std::find(korvexes.begin(), korvexes.end(), i) != korvexes.end();
    // Found, with what happens to it, before anything is erased.
    const std::string strFound = EventOf("found", Pty(i));
    ASSERT_FALSE(strFound.empty()) << Out();
    EXPECT_LT(Out().find(strFound), Out().find("\"text\":\"" + std::string(TEXT_ERASING)));
    if (bKorvex) {
      EXPECT_NE(strFound.find("\"model\":83,\"action\":\"update\""), std::string::npos);
      EXPECT_NE(EventOf("device-result", Pty(i)).find("\"code\":0"), std::string::npos);
      EXPECT_TRUE(FlashHoldsTheImage(i));
    } else {
      // Asked who it is, and nothing else.
      EXPECT_NE(strFound.find("\"action\":\"skip\""), std::string::npos);
      EXPECT_EQ(EventOf("status", Pty(i)), "");
      EXPECT_FALSE(FlashHoldsTheImage(i));
    }
  }
  EXPECT_NE(EventOf("found", Pty(2)).find("\"model\":65,\"action\":\"skip\",\"reason\":\"not a "
                                          "Korvex: model code 0x41\""),
            std::string::npos);
  EXPECT_NE(EventOf("found", Pty(4)).find("\"model\":null,\"action\":\"skip\",\"reason\":\"no "
                                          "answer to the identity request within 4 s\""),
            std::string::npos);
  // The last line lists every device, in the order found.
  const std::string strResult = LineOf(Out(), "{\"event\":\"result\"");
  EXPECT_EQ(Out().substr(Out().size() - strResult.size() - 1), strResult + "\n");
  EXPECT_NE(strResult.find("\"code\":0,"), std::string::npos) << strResult;
  EXPECT_NE(strResult.find("\"completed\":4,\"failed\":0,\"skipped\":2"), std::string::npos);
  size_t nAt = 0;
  for (size_t i = 0; i < m_sims.size(); ++i) {
    nAt = strResult.find("{\"port\":\"" + Pty(i) + "\"", nAt);
    ASSERT_NE(nAt, std::string::npos) << Pty(i) << " in " << strResult;
  }
}

// One device's failure is its own: the others complete, and the job's
// status is the failure's, as the summary says.
TEST_F(AllTest, RefusedBlockFailsOnlyItsDevice) {
  StartSims({{}, {"--refuse-block", "4:7"}, {}, {}});
  ASSERT_EQ(RunAll({}), 7) << Out() << Err();
  // Not a terminal: one line per event, with the device's port before it.
  EXPECT_NE(Out().find(Pty(1) + ": block 4 refused (status 4), sending again: 7 of 7\n"),
            std::string::npos)
      << Out();
  EXPECT_NE(Err().find(Pty(1) + ": " + TEXT_TRANSFER_ERROR + "\n"), std::string::npos) << Err();
  for (size_t i : {0, 2, 3}) {
    EXPECT_NE(Out().find(Pty(i) + ": " + TEXT_UPDATE_COMPLETED + "\n"), std::string::npos);
    EXPECT_NE(RowOf(i).find(std::string(TEXT_UPDATE_COMPLETED) + " "), std::string::npos);
    EXPECT_NE(RowOf(i).find("    0  "), std::string::npos) << Out();
    EXPECT_TRUE(FlashHoldsTheImage(i));
  }
  EXPECT_NE(RowOf(1).find(std::string(TEXT_TRANSFER_ERROR) + " "), std::string::npos) << Out();
  EXPECT_NE(RowOf(1).find("    7  "), std::string::npos) << Out();
  EXPECT_NE(Out().find("3 of 4 Korvex devices completed, 1 failed; 0 devices skipped"),
            std::string::npos)
      << Out();
}

// A device unplugged in the middle of its update fails with the time-out
// status at once; the others go on.
TEST_F(AllTest, UnpluggedDeviceFailsWhileTheOthersComplete) {
  // The third falls silent at its second block (messages: the two identity
  // requests, the erase, block 1, block 2), so it is unplugged mid-job.
  StartSims({{}, {}, {"--silent-from", "4"}, {}});
  StartAll({});
  ASSERT_TRUE(OutputHolds(Pty(2) + ": Data transmit  9216 / 327680 \n"));
  m_sims[2]->Process().Signal(SIGKILL);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 4) << Out() << Err();
  EXPECT_NE(Err().find(Pty(2) + ": the port " + Pty(2) + " went away"), std::string::npos)
      << Err();
  for (size_t i : {0, 1, 3})
    EXPECT_TRUE(FlashHoldsTheImage(i));
}

// A device whose update has ended is free for another program while the
// others go on, as when each had a process of its own.
TEST_F(AllTest, EndedDeviceIsFreeWhileTheOthersGoOn) {
  StartSims({{"--refuse-block", "1:7"}, {"--silent", "erase"}});
  StartAll({});
  ASSERT_TRUE(OutputHolds(Pty(1) + ": " + TEXT_ERASING + "\n"));
  ASSERT_TRUE(OutputHolds(Pty(0) + ": block 1 refused (status 4), sending again: 7 of 7\n"));
  // The last refusal comes, then the device's run ends and gives its ports
  // back: until then another program is told they are busy.
  int nStatus = -1;
  std::string strSaid;
  for (int nTry = 0; nTry < 200 && nStatus != 0; ++nTry) {
    CChildProcess identify(UPDATE, {"--identify", "--time-limit", TIME_LIMIT, "--port", Pty(0)},
                           {"XDG_RUNTIME_DIR=" + m_dir.Root()});
    nStatus = identify.Wait(BOUND_MS);
    strSaid = identify.Out() + identify.Err();
    if (nStatus != 0 && strSaid.find("another program holds the port") == std::string::npos)
      break;
  }
  EXPECT_EQ(nStatus, 0) << strSaid;
  m_pUpdate->Signal(SIGINT);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 7) << Out() << Err();
}

// Ctrl-C stops every update; each device's line says what it left.
TEST_F(AllTest, InterruptStopsEveryDeviceAndSaysWhatItLeft) {
  // One stuck in its erase, one stuck after its first block.
  StartSims({{"--silent", "erase"}, {"--silent-from", "4"}});
  StartAll({});
  ASSERT_TRUE(OutputHolds(Pty(0) + ": " + TEXT_ERASING + "\n"));
  ASSERT_TRUE(OutputHolds(Pty(1) + ": Data transmit  9216 / 327680 \n"));
  m_pUpdate->Signal(SIGINT);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 130) << Out() << Err();
  const std::string strAfterErase =
      "interrupted after the erase was sent: the Korvex's flash is partly written";
  for (size_t i = 0; i < m_sims.size(); ++i) {
    EXPECT_NE(RowOf(i).find(strAfterErase), std::string::npos) << Out();
    EXPECT_NE(RowOf(i).find(" 130  "), std::string::npos) << Out();
  }
  EXPECT_NE(Err().find(Pty(1) + ":   blocks written: 1 of 36\n"), std::string::npos) << Err();
  EXPECT_NE(Out().find("next: run the update again"), std::string::npos);
  for (size_t i = 0; i < m_sims.size(); ++i)
    EXPECT_FALSE(FlashHoldsTheImage(i));
}

// With one instance number free, the devices take turns for it: each waits
// for the number, none fails for want of it.
TEST_F(AllTest, DevicesWaitForAFreeInstanceNumber) {
  setenv("XDG_RUNTIME_DIR", m_dir.Root().c_str(), 1);
  std::vector<std::unique_ptr<CInstanceLock>> locks;
  for (int n = 1; n < MAX_INSTANCES; ++n) {
    locks.push_back(std::make_unique<CInstanceLock>());
    ASSERT_TRUE(locks.back()->TryLock(InstanceName(n)));
  }
  unsetenv("XDG_RUNTIME_DIR");
  StartSims({{}, {}, {}});
  ASSERT_EQ(RunAll({"--yes"}), 0) << Out() << Err();
  EXPECT_NE(Out().find("3 of 3 Korvex devices completed"), std::string::npos) << Out();
  for (size_t i = 0; i < m_sims.size(); ++i)
    EXPECT_TRUE(FlashHoldsTheImage(i));
}

// A firmware file is read and checked once before any device is asked,
// and every Korvex is given it.
TEST_F(AllTest, FirmwareFileGoesToEveryKorvex) {
  StartSims({{}, {}});
  EXPECT_EQ(RunAll({"--firmware", m_dir.Path("absent.bin")}), 13) << Out() << Err();
  EXPECT_EQ(Out().find("Asking"), std::string::npos) << Out();
  std::string strFirmware(IMAGE_SIZE, '\0');
  for (size_t i = 0; i < strFirmware.size(); ++i)
    strFirmware[i] = char(uint8_t(i * 7 + (i >> 10)));
  const std::string strPath = m_dir.Path("firmware.bin");
  std::ofstream(strPath, std::ios::binary).write(strFirmware.data(), std::streamsize(IMAGE_SIZE));
  ASSERT_EQ(RunAll({"--firmware", strPath}), 0) << Out() << Err();
  // On a terminal the one question names the file and its SHA-256, as a
  // single run's does.
  CChildProcess sha256sum("/usr/bin/sha256sum", {strPath});
  ASSERT_EQ(sha256sum.Wait(BOUND_MS), 0) << sha256sum.Err();
  std::vector<std::string> args = {"--all", "--firmware", strPath};
  for (const auto& pSim : m_sims)
    args.insert(args.end(), {"--port", pSim->Path()});
  m_pUpdate = std::make_unique<CChildProcess>(
      UPDATE, args, std::vector<std::string>{"XDG_RUNTIME_DIR=" + m_dir.Root()}, 200);
  ASSERT_TRUE(OutputHolds("Update 2 Korvex devices with this file? [y/N] "));
  EXPECT_NE(Out().find("Firmware file: " + strPath + ", 327680 bytes, CRC-32 "), std::string::npos)
      << Out();
  EXPECT_NE(Out().find(", SHA-256 " + sha256sum.Out().substr(0, 64) +
                       "\r\nUpdate 2 Korvex devices with this file? [y/N] "),
            std::string::npos)
      << Out();
  m_pUpdate->Type("n\n");
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 12) << Out() << Err();
  for (size_t i = 0; i < m_sims.size(); ++i)
    EXPECT_TRUE(FlashHolds(i, strFirmware));
}

// Interrupted while the devices are asked who they are: a Korvex already
// found is not started, and said so, in the JSON and in the table alike; it
// is no failed update.
TEST_F(AllTest, InterruptWhileIdentifyingStartsNoUpdate) {
  StartSims({{}, {"--silent", "identity"}});
  for (const bool bJson : {true, false}) {
    SCOPED_TRACE(bJson ? "json" : "plain");
    StartAll(bJson ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
    if (bJson)
      ASSERT_TRUE(OutputHolds("\"event\":\"identity\""));
    else
      ASSERT_TRUE(OutputHolds("Asking 2 devices who they are...\n"));
    // The silent one holds the identification up for its time limit.
    m_pUpdate->Signal(SIGINT);
    EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 130) << Out() << Err();
    const std::string strNotStarted = "not started: nothing on the Korvex was changed";
    if (bJson) {
      EXPECT_NE(EventOf("found", Pty(0)).find("\"action\":\"not-started\",\"reason\":\"" +
                                              strNotStarted + "\""),
                std::string::npos)
          << Out();
      const std::string strResult = LineOf(Out(), "{\"event\":\"result\"");
      EXPECT_NE(strResult.find("\"completed\":0,\"failed\":0,\"skipped\":1,\"not_started\":1"),
                std::string::npos)
          << strResult;
      EXPECT_NE(strResult.find("\"model\":83,\"action\":\"not-started\""), std::string::npos)
          << strResult;
      EXPECT_EQ(strResult.find("\"code\":-1"), std::string::npos) << strResult;
    } else {
      // Plain shows no moment to wait for: the signal may come before the
      // first answer is read. Either way nothing is said to be updated.
      const std::string strRow = LineOf(Out(), "  " + Pty(0) + " ");
      EXPECT_TRUE(strRow.find(strNotStarted) != std::string::npos ||
                  strRow.find("skip: not identified: interrupted") != std::string::npos)
          << Out();
    }
    EXPECT_EQ(Out().find(TEXT_ERASING), std::string::npos) << Out();
  }
  EXPECT_FALSE(FlashHoldsTheImage(0));
}

TEST_F(AllTest, NoKorvexFound) {
  StartSims({{"--model", "41"}});
  // A port that is no device is listed with why.
  const std::string strAbsent = m_dir.Path("absent");
  EXPECT_EQ(RunAll({"--port", strAbsent}), 19) << Out() << Err();
  EXPECT_NE(LineOf(Out(), "  " + strAbsent + " ").find("skip: --port: no such device: " + strAbsent),
            std::string::npos)
      << Out();
  EXPECT_NE(Err().find("korvex-update: no Korvex found\n"), std::string::npos) << Err();
  EXPECT_NE(LineOf(Out(), "  " + Pty(0) + " ").find("0x41   skip: not a Korvex: model code 0x41"),
            std::string::npos)
      << Out();
  // As JSON: the error, then the result listing what was found.
  EXPECT_EQ(RunAll({"--json"}), 19) << Out() << Err();
  EXPECT_NE(Out().find("{\"event\":\"error\",\"code\":19,\"text\":\"korvex-update: no Korvex "
                       "found\"}\n{\"event\":\"result\",\"code\":19,"),
            std::string::npos)
      << Out();
  EXPECT_FALSE(FlashHoldsTheImage(0));
}

// Output that cannot be written before the updates start ends the job as
// it ends a single run: nothing is erased.
TEST_F(AllTest, OutputThatFailsBeforeTheEraseErasesNothing) {
  StartSims({{}});
  m_pUpdate = std::make_unique<CChildProcess>(
      "/bin/sh",
      std::vector<std::string>{"-c", "exec \"$0\" --all --yes --port \"$1\" > /dev/full", UPDATE,
                               Pty(0)},
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + m_dir.Root()});
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 128 + SIGPIPE) << Err();
  EXPECT_NE(Err().find("the output could not be written before anything was erased"),
            std::string::npos)
      << Err();
  EXPECT_FALSE(FlashHoldsTheImage(0));
}

TEST_F(AllTest, RefusesWhatItCannotCombine) {
  const struct {
    std::vector<std::string> args;
    const char* pszSaid;
  } CASES[] = {
      {{"--all", "--in", "0"}, "--all and --in exclude each other"},
      {{"--all", "--out", "0"}, "--all and --out exclude each other"},
      {{"--all", "--simulate"}, "--all and --simulate exclude each other"},
      {{"--port", "/dev/null", "--port", "/dev/zero"},
       "--port is given twice (more than one only with --all)"},
      {{"--all", "--port", "name"}, "--port with --all takes a path, not name"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.pszSaid);
    m_pUpdate = std::make_unique<CChildProcess>(
        UPDATE, c.args, std::vector<std::string>{"XDG_RUNTIME_DIR=" + m_dir.Root()});
    EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 2);
    EXPECT_NE(Err().find(c.pszSaid), std::string::npos) << Err();
  }
}

// A terminal: the list, one question for all, then one line per device
// redrawn in place, each within the terminal's width.
TEST_F(AllTest, TerminalAsksOnceAndFitsEachLine) {
  StartSims({{}, {}});
  std::vector<std::string> args = {"--all", "--time-limit", TIME_LIMIT};
  for (const auto& pSim : m_sims)
    args.insert(args.end(), {"--port", pSim->Path()});
  constexpr int COLUMNS = 50;
  const auto Start = [&](std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), args.begin(), args.end());
    m_pUpdate = std::make_unique<CChildProcess>(
        UPDATE, extra, std::vector<std::string>{"XDG_RUNTIME_DIR=" + m_dir.Root()}, COLUMNS);
    return OutputHolds("Update 2 Korvex devices? [y/N] ");
  };
  // Anything but yes, and Ctrl-C at the question, erase nothing. Quiet, the
  // list still comes with the question it asks about.
  ASSERT_TRUE(Start({"--quiet"}));
  EXPECT_NE(Out().find("WHAT WILL HAPPEN"), std::string::npos) << Out();
  m_pUpdate->Type("n\n");
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 12) << Out() << Err();
  EXPECT_NE(Err().find("not confirmed: nothing on any Korvex was changed"), std::string::npos);
  ASSERT_TRUE(Start());
  m_pUpdate->Signal(SIGINT);
  EXPECT_EQ(m_pUpdate->Wait(BOUND_MS), 130) << Out() << Err();
  EXPECT_EQ(Out().find(TEXT_ERASING), std::string::npos);
  EXPECT_EQ(Out().find("blocks 0 of 36"), std::string::npos) << "no update started";

  ASSERT_TRUE(Start());
  m_pUpdate->Type("y\n");
  ASSERT_EQ(m_pUpdate->Wait(BOUND_MS), 0) << Out() << Err();
  const std::string strJob = Out().substr(Out().find("[y/N] "));
  // Each drawing of a line: after "\r\033[K", up to its end.
  size_t nLines = 0;
  for (size_t nAt = strJob.find("\r\033[K"); nAt != std::string::npos;
       nAt = strJob.find("\r\033[K", nAt + 1)) {
    const size_t nEnd = strJob.find_first_of("\r\n", nAt + 4);
    EXPECT_LT(nEnd - (nAt + 4), size_t(COLUMNS)) << strJob.substr(nAt + 4, nEnd - nAt - 4);
    ++nLines;
  }
  EXPECT_GT(nLines, 4u);
  EXPECT_NE(strJob.find("\033[2A"), std::string::npos) << "redrawn in place";
  EXPECT_NE(strJob.find("blocks 36 of 36  resends 0  completed"), std::string::npos) << strJob;
  for (size_t i = 0; i < m_sims.size(); ++i)
    EXPECT_TRUE(FlashHoldsTheImage(i));
}

// Ports pair by the device they belong to, whatever their names and order.
TEST(AllPortsTest, PairsBySystemName) {
  const std::vector<CListedPort> ins = {{"Synth", "hw:1,0,0"},
                                        {"USB Audio Device", "hw:2,0,0"},
                                        {"USB Audio Device (2)", "hw:3,0,0"},
                                        {"Simulated", ""}};
  const std::vector<CListedPort> outs = {{"USB Audio Device (2)", "hw:3,0,0"},
                                         {"Out Only", "hw:4,0,0"},
                                         {"USB Audio Device", "hw:2,0,0"}};
  const std::vector<CPortPair> pairs = PairPorts(ins, outs);
  ASSERT_EQ(pairs.size(), 4u);
  const struct {
    int nIn, nOut;
    const char* pszSystem;
  } EXPECTED[] = {{0, -1, "hw:1,0,0"}, {1, 2, "hw:2,0,0"}, {2, 0, "hw:3,0,0"}, {-1, 1, "hw:4,0,0"}};
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(pairs[i].in.nId, EXPECTED[i].nIn) << i;
    EXPECT_EQ(pairs[i].out.nId, EXPECTED[i].nOut) << i;
    EXPECT_EQ(pairs[i].SystemName(), EXPECTED[i].pszSystem) << i;
  }
  EXPECT_FALSE(pairs[0].IsWhole());
  EXPECT_TRUE(pairs[1].IsWhole());
  EXPECT_EQ(pairs[3].Port(), "Out Only");
}

} // namespace
