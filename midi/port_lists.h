// The device's expected port names, which the port lists preselect.
#pragma once

#include <string>
#include <vector>

constexpr int PREFERRED_NAME_JAPANESE = 0;
constexpr int PREFERRED_NAME_ENGLISH = 1;
constexpr int PREFERRED_NAME_COUNT = 2;

// Preferred name nNameIndex as the copy with nInstanceNo looks for it: the
// name itself for instance 1, else the name followed by " (N)".
std::string PreferredPortName(int nNameIndex, int nInstanceNo);

// The entry a list preselects for the copy with nInstanceNo: the last one
// that equals one of the preferred names; -1 when none does.
int PreferredEntry(const std::vector<std::string>& entries, int nInstanceNo);

// Every device's name, in device order, so that a position is a device id.
template <class Port> std::vector<std::string> DeviceNames(Port& port) {
  std::vector<std::string> names;
  for (int nId = 0; nId < port.GetNumDevs(); ++nId)
    names.push_back(port.GetDevName(nId));
  return names;
}
