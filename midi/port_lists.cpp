// The port lists and the preselection of the device's ports by name.
#include "midi/port_lists.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
// Compared as whole texts in UTF-8, the encoding in which this platform
// reports device names: the Japanese name is 32 bytes here, so no name may be
// cut at the original platform's 31.
constexpr char JAPANESE_PORT_NAME[] = "USB オーディオ デバイス";
static_assert(sizeof JAPANESE_PORT_NAME == 32 + 1, "the Japanese name must be UTF-8");
const char* const g_preferredPortNames[PREFERRED_NAME_COUNT] = {JAPANESE_PORT_NAME,
                                                                 "USB Audio Device"};
} // namespace

int PreferredEntry(const std::vector<std::string>& entries, int nInstanceNo) {
  std::string names[PREFERRED_NAME_COUNT];
  for (int i = 0; i < PREFERRED_NAME_COUNT; ++i)
    names[i] = PreferredPortName(i, nInstanceNo);
  int nSelected = -1;
  for (int nEntry = 0; nEntry < static_cast<int>(entries.size()); ++nEntry) {
    for (const std::string& strName : names) {
      if (entries[static_cast<size_t>(nEntry)] == strName) {
        nSelected = nEntry;
        break;
      }
    }
  }
  return nSelected;
}

std::string PreferredPortName(int nNameIndex, int nInstanceNo) {
  char szName[128];
  if (nInstanceNo == 1)
    std::snprintf(szName, sizeof szName, "%s", g_preferredPortNames[nNameIndex]);
  else
    std::snprintf(szName, sizeof szName, "%s (%d)", g_preferredPortNames[nNameIndex], nInstanceNo);
  return szName;
}
