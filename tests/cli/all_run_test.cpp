// korvex-update --all in this process over simulated Korvexes of the virtual
// backend, whose ports have names and no system names, as WinMM's: built on
// every system, and run under Wine with the Windows build.
#include "app/device_list.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "res/texts.h"
#include "sim/virtual_korvex.h"
#include "tools/korvex-update/all_ports.h"
#include "tools/korvex-update/all_run.h"
#include "tools/korvex-update/exit_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include "tests/support/temp_dir.h"
#endif

namespace {

constexpr auto BOUND = std::chrono::seconds(60);

// The machine of the test: a simulated Korvex on each virtual device.
class CSimulatedMachine : public CMachineMidi {
public:
  explicit CSimulatedMachine(const std::vector<CKorvexSimOptions>& options) {
    for (size_t i = 0; i < options.size(); ++i) {
      const std::string strName = "Korvex " + std::string(1, char('A' + i));
      const int nDevice = m_backend.AddDevice(strName, strName);
      m_korvexes.push_back(std::make_unique<CVirtualKorvex>(m_backend, nDevice, options[i]));
    }
  }
  std::vector<CMidiDriver*> Drivers() override { return {&m_backend}; }
  CKorvexSim& Sim(size_t i) { return m_korvexes[i]->Sim(); }

private:
  CVirtualMidiBackend m_backend;
  std::vector<std::unique_ptr<CVirtualKorvex>> m_korvexes;
};

class AllRunTest : public ::testing::Test {
protected:
  AllRunTest()
      : m_output(COutputWriter::DEFAULT_CAPACITY,
                 [this](int fd, const char* pData, size_t nCount) -> long long {
                   std::lock_guard<std::mutex> guard(m_lock);
                   (fd == 1 ? m_strOut : m_strErr).append(pData, nCount);
                   m_written.notify_all();
                   return static_cast<long long>(nCount);
                 }) {
#if !defined(_WIN32)
    // Instance numbers of the test's own, whatever else runs.
    setenv("XDG_RUNTIME_DIR", m_dir.Root().c_str(), 1);
#endif
  }
  // A job that a failed check left running is stopped as Ctrl-C stops it.
  ~AllRunTest() override {
    if (m_job.joinable()) {
      m_signals.Record(SIGINT);
      m_job.join();
    }
    m_output.Flush(60000);
  }

  // Runs --all --yes --json over a Korvex simulated with each options.
  void Start(const std::vector<CKorvexSimOptions>& options) {
    CSimulatedMachine* pMachine = new CSimulatedMachine(options);
    m_pMachine = pMachine;
    m_pDevices = std::make_unique<CDeviceList>(std::unique_ptr<CMachineMidi>(pMachine));
    m_options.bAll = m_options.bYes = m_options.bJson = true;
    m_options.nTimeLimitMs = 4000;
    m_job = std::thread([this] {
      m_nStatus = RunAll(m_options, std::chrono::steady_clock::now(), *m_pDevices, m_signals,
                         m_output);
    });
  }
  int Wait() {
    m_job.join();
    m_output.Flush(60000);
    return m_nStatus;
  }
  // Waits until the output holds strText.
  bool OutputHolds(const std::string& strText) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_written.wait_for(lock, BOUND,
                              [&] { return m_strOut.find(strText) != std::string::npos; });
  }
  std::string Out() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strOut;
  }
  std::string Err() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strErr;
  }
  // How the JSON line of event strEvent for device nSim starts.
  static std::string LineStart(const std::string& strEvent, size_t nSim) {
    return "{\"port\":\"Korvex " + std::string(1, char('A' + nSim)) +
           "\",\"system\":\"\",\"event\":\"" + strEvent + "\"";
  }
  // The JSON line of event strEvent for device nSim, empty when none.
  std::string EventOf(const std::string& strEvent, size_t nSim) {
    const std::string strStart = LineStart(strEvent, nSim);
    const std::string strOut = Out();
    const size_t nAt = strOut.find(strStart);
    return nAt == std::string::npos ? std::string()
                                    : strOut.substr(nAt, strOut.find('\n', nAt) - nAt);
  }
  bool HoldsTheImage(size_t nSim) {
    const std::vector<uint8_t> flash = m_pMachine->Sim(nSim).Flash();
    const uint8_t* pImage = ProgramFirmware()->Bytes();
    return flash.size() == IMAGE_SIZE && std::equal(flash.begin(), flash.end(), pImage);
  }

#if !defined(_WIN32)
  const CTempDir m_dir;
#endif
  std::mutex m_lock;
  std::condition_variable m_written;
  std::string m_strOut;
  std::string m_strErr;
  COutputWriter m_output;
  CSignalWatch m_signals;
  CUpdateOptions m_options;
  CSimulatedMachine* m_pMachine = nullptr; // the device list's
  std::unique_ptr<CDeviceList> m_pDevices;
  std::thread m_job;
  int m_nStatus = -1;
};

TEST_F(AllRunTest, UpdatesEachKorvexFromTheOneImage) {
  CKorvexSimOptions refusing;
  refusing.m_refuse = {FLASH_BASE + 4 * BLOCK_LENGTH, MAX_BLOCK_SENDS};
  CKorvexSimOptions other;
  other.m_byModel = 0x41;
  Start({{}, refusing, other, {}});
  // The status of the first device that did not complete.
  ASSERT_EQ(Wait(), EXIT_TRANSFER) << Out() << Err();
  for (size_t i : {0, 3}) {
    SCOPED_TRACE(i);
    EXPECT_NE(EventOf("found", i).find("\"model\":83,\"action\":\"update\""), std::string::npos)
        << Out();
    EXPECT_NE(EventOf("device-result", i).find("\"code\":0,"), std::string::npos) << Out();
    EXPECT_TRUE(HoldsTheImage(i));
  }
  EXPECT_NE(EventOf("device-result", 1).find("\"code\":7,"), std::string::npos) << Out();
  EXPECT_NE(Err().find("Korvex B: " + std::string(TEXT_TRANSFER_ERROR) + "\n"), std::string::npos)
      << Err();
  EXPECT_FALSE(HoldsTheImage(1));
  // Asked who it is, and nothing else.
  EXPECT_NE(EventOf("found", 2).find("\"action\":\"skip\",\"reason\":\"not a Korvex: model code "
                                     "0x41\""),
            std::string::npos)
      << Out();
  EXPECT_EQ(EventOf("status", 2), "");
  EXPECT_EQ(m_pMachine->Sim(2).Received().size(), 1u);
  EXPECT_NE(Out().find("\"completed\":2,\"failed\":1,\"skipped\":1,\"not_started\":0"),
            std::string::npos)
      << Out();
}

// Ctrl-C stops every device's update at once, each saying what it left.
TEST_F(AllRunTest, InterruptStopsEveryUpdate) {
  CKorvexSimOptions erasing; // erasing still when interrupted
  erasing.m_anDelayMs[SIM_MSG_ERASE] = 600000;
  CKorvexSimOptions stuck; // silent from its second block on
  stuck.m_nSilentFrom = 4; // the two identity requests, the erase, block 1
  Start({erasing, stuck});
  // Korvex A's own line: another's erase says nothing of A's.
  ASSERT_TRUE(
      OutputHolds(LineStart("status", 0) + ",\"text\":\"" + std::string(TEXT_ERASING) + "\""))
      << Out();
  ASSERT_TRUE(OutputHolds("\"text\":\"Data transmit  9216 / 327680 \"")) << Out();
  m_signals.Record(SIGINT);
  EXPECT_EQ(Wait(), EXIT_SIGNAL_BASE + SIGINT) << Out() << Err();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(EventOf("device-result", i)
                  .find("\"code\":130,\"text\":\"korvex-update: interrupted after the erase was "
                        "sent: the Korvex's flash is partly written"),
              std::string::npos)
        << Out();
    EXPECT_FALSE(HoldsTheImage(i));
  }
  EXPECT_NE(Err().find("Korvex B:   blocks written: 1 of 36\n"), std::string::npos) << Err();
}

// Ports without a system name (WinMM's) pair by name, identical ones
// numbered alike in both lists; one without a partner of its name is left
// out.
TEST(AllPortsTest, PairsByNameWhereNoSystemNameIs) {
  const std::vector<CListedPort> ins = {
      {"USB Audio Device", ""}, {"USB Audio Device (2)", ""}, {"In Only", ""}, {"Synth", "hw:1,0,0"}};
  const std::vector<CListedPort> outs = {
      {"USB Audio Device (2)", ""}, {"Out Only", ""}, {"USB Audio Device", ""}, {"Synth", ""}};
  const std::vector<CPortPair> pairs = PairPorts(ins, outs);
  ASSERT_EQ(pairs.size(), 3u);
  const struct {
    int nIn, nOut;
  } EXPECTED[] = {{0, 2}, {1, 0}, {3, -1}};
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(pairs[i].in.nId, EXPECTED[i].nIn) << i;
    EXPECT_EQ(pairs[i].out.nId, EXPECTED[i].nOut) << i;
  }
  EXPECT_EQ(pairs[1].Port(), "USB Audio Device (2)");
  EXPECT_EQ(pairs[1].SystemName(), "");
}

} // namespace
