// The devices korvex-update --all looks at: the machine's MIDI IN and OUT
// ports paired by the device they belong to. A device is its system name
// (ALSA's "hw:C,D,S", the path of a port given by path): the port names
// alone cannot pair them, as identical devices carry identical names and a
// device's IN and OUT may be named apart. Where the system names none
// (WinMM), a port's name is all there is, and identical ones are numbered
// alike in both lists.
#pragma once

#include "platform/midi_driver.h"
#include "tools/korvex-update/error_report.h"

#include <string>
#include <vector>

struct CPortPair {
  CPortInfo in;  // nId -1: the device has no MIDI IN port
  CPortInfo out; // nId -1: no MIDI OUT port
  bool IsWhole() const { return in.nId >= 0 && out.nId >= 0; }
  // How the device is shown: its port name, and the system name it has
  // in both lists, escaped as plain output shows names (ShownName).
  std::string Port() const { return ShownName(ExactPort()); }
  std::string SystemName() const { return ShownName(ExactSystemName()); }
  // The same, exactly (for JSON, which keeps a name's bytes).
  const std::string& ExactPort() const { return in.nId >= 0 ? in.strName : out.strName; }
  const std::string& ExactSystemName() const {
    return in.nId >= 0 ? in.strSystemName : out.strSystemName;
  }
};

// The ports of one direction: each device id's name and system name.
struct CListedPort {
  std::string strName;
  std::string strSystemName;
};

// Pairs an IN and an OUT port with the same system name, in the IN list's
// order, and a port without one with the OUT port of its name that has none
// either; then the OUT ports no IN port shares a device with, in their
// order. A port without a system name that finds no partner of its name is
// left out: nothing tells which device it is.
std::vector<CPortPair> PairPorts(const std::vector<CListedPort>& ins,
                                 const std::vector<CListedPort>& outs);

// The same, of the driver's lists.
std::vector<CPortPair> PairPorts(CMidiDriver& driver);
