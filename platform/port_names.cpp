#include "platform/port_names.h"

#include <algorithm>

void NumberIdenticalNames(std::vector<std::string>& names) {
  // Counted from the end, so that every name before the one counted is still
  // as the system gave it.
  for (size_t i = names.size(); i-- > 0;) {
    if (names[i].empty())
      continue;
    const int nSame = 1 + int(std::count(names.begin(), names.begin() + long(i), names[i]));
    if (nSame > 1)
      names[i] += " (" + std::to_string(nSame) + ")";
  }
}

std::string NumberedDevName(int nDeviceId, const std::function<std::string(int)>& rawName) {
  if (nDeviceId < 0)
    return std::string();
  std::vector<std::string> names;
  for (int nId = 0; nId <= nDeviceId; ++nId)
    names.push_back(rawName(nId));
  NumberIdenticalNames(names);
  return names.back();
}
