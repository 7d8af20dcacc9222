/*
 * Matches IN to OUT ports greedily: each IN port claims the first free OUT port that fits, then a
 * second pass adds leftover OUT ports. A port's position in its list is its device id, so both
 * lists must keep the driver's full numbering.
 */
#include "tools/korvex-update/all_ports.h"

namespace {

CPortInfo InfoOf(const std::vector<CListedPort>& ports, int nId) {
  CPortInfo info;
  info.nId = nId;
  info.strName = ports[size_t(nId)].strName;
  info.strSystemName = ports[size_t(nId)].strSystemName;
  return info;
}

std::vector<CListedPort> Listed(CMidiDriver& driver, bool bInput) {
  std::vector<CListedPort> ports;
  const int nCount = bInput ? driver.InGetNumDevs() : driver.OutGetNumDevs();
  for (int i = 0; i < nCount; ++i)
    ports.push_back(
        {bInput ? driver.InGetDevName(i) : driver.OutGetDevName(i), driver.SystemName(i, bInput)});
  return ports;
}

} // namespace

std::vector<CPortPair> PairPorts(const std::vector<CListedPort>& ins,
                                 const std::vector<CListedPort>& outs) {
  std::vector<CPortPair> pairs;
  std::vector<bool> outTaken(outs.size(), false);
  for (size_t i = 0; i < ins.size(); ++i) {
    // True when the port has only its name to match by; the equality test below then also demands
    // an OUT port with an empty system name.
    const bool bNamed = ins[i].strSystemName.empty();
    CPortPair pair;
    pair.in = InfoOf(ins, int(i));
    for (size_t j = 0; j < outs.size(); ++j) {
      if (!outTaken[j] && outs[j].strSystemName == ins[i].strSystemName &&
          (!bNamed || outs[j].strName == ins[i].strName)) {
        pair.out = InfoOf(outs, int(j));
        // Without this mark, two INs named "A" with no system name would both claim OUT 0; with
        // it, the second goes on to OUT 1.
        outTaken[j] = true;
        break;
      }
    }
    if (!bNamed || pair.IsWhole())
      pairs.push_back(pair);
  }
  for (size_t j = 0; j < outs.size(); ++j) {
    if (outTaken[j] || outs[j].strSystemName.empty())
      continue;
    CPortPair pair;
    pair.out = InfoOf(outs, int(j));
    pairs.push_back(pair);
  }
  return pairs;
}

std::vector<CPortPair> PairPorts(CMidiDriver& driver) {
  return PairPorts(Listed(driver, true), Listed(driver, false));
}
