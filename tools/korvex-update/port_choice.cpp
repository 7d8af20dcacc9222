#include "tools/korvex-update/port_choice.h"

#include "cli/port_path.h"
#include "midi/port_lists.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/platform_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// One direction's ports as the dialog lists them: every device's name in
// device order, and the entry it preselects.
struct CPortListing {
  std::vector<std::string> names;
  int nCurSel = -1;
  int GetCount() const { return static_cast<int>(names.size()); }
  const std::string& GetLBText(int nIndex) const { return names[size_t(nIndex)]; }
};

CPortListing Listing(CUpdaterSession& session, bool bInput) {
  CMidiDriver& driver = session.Devices().Driver();
  CPortListing listing;
  const int nCount = bInput ? driver.InGetNumDevs() : driver.OutGetNumDevs();
  for (int nId = 0; nId < nCount; ++nId)
    listing.names.push_back(bInput ? driver.InGetDevName(nId) : driver.OutGetDevName(nId));
  const int nPinned = session.PinnedPort(bInput);
  listing.nCurSel =
      nPinned >= 0 ? nPinned : PreferredEntry(listing.names, session.GetInstanceNo());
  return listing;
}

// One slash anywhere makes it a path; "hw:1,0,0" has none and is looked up as a name or system
// name.
bool IsPath(const std::string& strPort) { return strPort.find('/') != std::string::npos; }

// Digits only: "-1" and "1a" count as names and an empty text is no number, so strtol is given
// nothing negative or half readable.
bool IsNumber(const std::string& strText) {
  return !strText.empty() && strText.find_first_not_of("0123456789") == std::string::npos;
}

// Finds a port given as a device id, an exact name or a system name (a
// path, "hw:1,0,0") in a list; -1 when none.
int FindPort(CMidiDriver& driver, bool bInput, const CPortListing& list, const std::string& strPort) {
  if (IsNumber(strPort)) {
    const long nId = std::strtol(strPort.c_str(), nullptr, 10);
    return nId < list.GetCount() ? static_cast<int>(nId) : -1;
  }
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetLBText(i) == strPort)
      return i;
  for (int i = 0; i < list.GetCount(); ++i)
    if (driver.SystemName(i, bInput) == strPort)
      return i;
  return -1;
}

// A device id from the command line names the device that --list shows
// under it without the ports given by path, which join the list before the
// machine's own: the id becomes that device's system name, or its id in
// the whole list for a device without one.
std::string StableName(CMidiDriver& driver, bool bInput, const std::string& strPort,
                       const std::vector<std::string>& paths) {
  if (!IsNumber(strPort))
    return strPort;
  const long nId = std::strtol(strPort.c_str(), nullptr, 10);
  const int nCount = bInput ? driver.InGetNumDevs() : driver.OutGetNumDevs();
  // Counts only the devices not given by path. With a path at 0, then "hw:1,0,0" and "hw:2,0,0",
  // id 1 skips the path, passes "hw:1,0,0" as 0 and yields "hw:2,0,0".
  long nListed = 0;
  for (int i = 0; i < nCount; ++i) {
    const std::string strSystem = driver.SystemName(i, bInput);
    if (std::find(paths.begin(), paths.end(), strSystem) != paths.end())
      continue;
    if (nListed++ == nId)
      return strSystem.empty() ? std::to_string(i) : strSystem;
  }
  return strPort;
}

// The port at nId of a list, as a report names it.
CPortInfo PortAt(CDeviceList& devices, bool bInput, const CPortListing& list, int nId) {
  CPortInfo port;
  port.nId = nId;
  if (nId < 0)
    return port;
  port.strName = list.GetLBText(nId);
  port.strSystemName = devices.Driver().SystemName(nId, bInput);
  port.bSimulated = nId == devices.SimulatedDeviceId();
  return port;
}

std::string ListPorts(const char* pszTitle, CDeviceList& devices, bool bInput,
                      const CPortListing& list, bool bMarkSelected) {
  std::string strText = std::string(pszTitle) + "\n";
  for (int i = 0; i < list.GetCount(); ++i)
    strText += std::string("  ") + (bMarkSelected && i == list.nCurSel ? '*' : ' ') + " " +
               PortLine(PortAt(devices, bInput, list, i)) + "\n";
  return strText;
}

std::string ListJson(CDeviceList& devices, bool bInput, const CPortListing& list,
                     bool bMarkSelected) {
  std::string strJson = "[";
  for (int i = 0; i < list.GetCount(); ++i) {
    std::string strPort = PortJson(PortAt(devices, bInput, list, i));
    if (bMarkSelected && i == list.nCurSel)
      strPort.insert(strPort.size() - 1, ",\"selected\":true");
    strJson += (i > 0 ? "," : "") + strPort;
  }
  return strJson + "]";
}

constexpr const char TEXT_NO_PORTS[] = "no MIDI ports found\n" KORVEX_NO_PORTS_HINT;

} // namespace

std::vector<std::string> PortPaths(const CUpdateOptions& options) {
  std::vector<const std::string*> given;
  for (const std::string& strPort : options.portPaths)
    given.push_back(&strPort);
  given.insert(given.end(), {&options.strIn, &options.strOut});
  // A port given twice is one device, however each spelling names it.
  std::vector<std::string> paths;
  for (const std::string* pPort : given) {
    const auto IsListed = [pPort](const std::string& strPath) {
      return IsSamePortDevice(strPath, *pPort);
    };
    if (IsPath(*pPort) && std::none_of(paths.begin(), paths.end(), IsListed))
      paths.push_back(*pPort);
  }
  return paths;
}

int ChoosePorts(CUpdaterSession& session, const CUpdateOptions& options, CChosenPorts& ports,
                std::string& strError) {
  CDeviceList& devices = session.Devices();
  CMidiDriver& driver = devices.Driver();
  const CPortListing inputs = Listing(session, true);
  const CPortListing outputs = Listing(session, false);
  const std::vector<std::string> paths = PortPaths(options);
  // Before the port is looked for: a path that is no device is said so,
  // not found missing later or refused for what it might be. One that
  // names nothing is a device unplugged, not wrong usage.
  for (const auto& [pStrPort, pszOption] : {std::pair{&options.strIn, options.pszInOption},
                                            std::pair{&options.strOut, options.pszOutOption}}) {
    bool bMissing = false;
    const std::string strProblem =
        IsPath(*pStrPort) ? PortPathProblem(*pStrPort, &bMissing) : std::string();
    if (!strProblem.empty()) {
      strError = (bMissing ? "korvex-update: " : "") + std::string(pszOption) + ": " + strProblem;
      return bMissing ? EXIT_PORT : EXIT_USAGE;
    }
  }
  // A path names its device as the path that the device joined the list by.
  const auto Listed = [&paths](const std::string& strPort) {
    for (const std::string& strPath : paths)
      if (IsPath(strPort) && IsSamePortDevice(strPath, strPort))
        return strPath;
    return strPort;
  };
  const std::string strIn = StableName(driver, true, Listed(options.strIn), paths);
  const std::string strOut = StableName(driver, false, Listed(options.strOut), paths);
  int nIn = inputs.nCurSel;
  int nOut = outputs.nCurSel;
  if (!strIn.empty())
    nIn = FindPort(driver, true, inputs, strIn);
  if (!strOut.empty())
    nOut = FindPort(driver, false, outputs, strOut);
  if ((!strIn.empty() && nIn < 0) || (!strOut.empty() && nOut < 0)) {
    const bool bIn = !strIn.empty() && nIn < 0;
    strError = std::string(bIn ? options.pszInOption : options.pszOutOption) +
               ": no such port: " + ShownName(bIn ? strIn : strOut) + KORVEX_NO_SUCH_PORT_HINT;
    return EXIT_USAGE;
  }
  ports.in = PortAt(devices, true, inputs, nIn);
  ports.out = PortAt(devices, false, outputs, nOut);
  return EXIT_COMPLETED;
}

std::string PortList(CUpdaterSession& session, bool bJson) {
  CDeviceList& devices = session.Devices();
  const CPortListing inputs = Listing(session, true);
  const CPortListing outputs = Listing(session, false);
  const bool bMarkSelected = session.HasInstanceNumber();
  if (bJson)
    return "{\"event\":\"ports\",\"in\":" +
           ListJson(devices, true, inputs, bMarkSelected) +
           ",\"out\":" + ListJson(devices, false, outputs, bMarkSelected) + "}\n";
  if (inputs.GetCount() == 0 && outputs.GetCount() == 0)
    return TEXT_NO_PORTS;
  std::string strText = ListPorts("MIDI IN", devices, true, inputs, bMarkSelected) +
                        ListPorts("MIDI OUT", devices, false, outputs, bMarkSelected);
  if (!bMarkSelected)
    strText += "(all " + std::to_string(MAX_INSTANCES) +
               " instance numbers are taken: no port is preselected)\n";
  return strText;
}
