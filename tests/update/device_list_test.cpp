// The device list: its own devices first, then the machine's in the
// machine's order, and a port given by path by its id in the whole list.
#include "app/device_list.h"
#include "platform/virtual/virtual_midi.h"
#include "tests/support/sink_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A machine with ports by path (or without) ahead of a port list that has an
// output only, so that the two directions count differently after them.
class CTestMachine : public CMachineMidi {
public:
  explicit CTestMachine(bool bPortPaths) : m_bPortPaths(bPortPaths) {
    m_paths.AddDevice("/dev/ttyS0", "/dev/ttyS0");
  }
  std::vector<CMidiDriver*> Drivers() override {
    if (!m_bPortPaths)
      return {&m_ports};
    return {&m_paths, &m_ports};
  }
  int AddPortPath(const std::string& strPath) override {
    return m_bPortPaths ? m_paths.AddDevice(strPath, strPath) : -1;
  }

private:
  const bool m_bPortPaths;
  CVirtualMidiBackend m_paths;
  CSinkDriver m_ports;
};

TEST(DeviceList, APortByPathIsNamedByItsIdInTheWholeList) {
  CDeviceList devices(std::make_unique<CTestMachine>(true));
  devices.AddSimulatedKorvex(1);
  int nIn = -1, nOut = -1;
  devices.AddPortPath("/dev/ttyUSB1", &nIn, &nOut);
  CMidiDriver& list = devices.Driver();
  ASSERT_EQ(nIn, 2);
  ASSERT_EQ(nOut, 2);
  EXPECT_EQ(list.InGetDevName(nIn), "/dev/ttyUSB1");
  EXPECT_EQ(list.OutGetDevName(nOut), "/dev/ttyUSB1");
  EXPECT_EQ(list.InGetNumDevs(), 3);
  EXPECT_EQ(list.OutGetDevName(3), "Sink"); // the machine's ports last
}

TEST(DeviceList, WithoutPortsByPathAPathNamesNoDevice) {
  CDeviceList devices(std::make_unique<CTestMachine>(false));
  int nIn = 0, nOut = 0;
  devices.AddPortPath("/dev/ttyUSB1", &nIn, &nOut);
  EXPECT_EQ(nIn, -1);
  EXPECT_EQ(nOut, -1);
  EXPECT_EQ(devices.Driver().OutGetNumDevs(), 1);
}

} // namespace
