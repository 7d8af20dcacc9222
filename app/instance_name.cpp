/*
 * Formats the texts that depend on an instance number or on the limit of copies.
 */
#include "app/instance_name.h"

#include "res/texts.h"

#include <cstdio>

std::string InstanceName(int nInstanceNo) {
  // Copy 1 has the plain title, without a number.
  if (nInstanceNo == 1)
    return TEXT_TITLE;
  char szName[64];
  std::snprintf(szName, sizeof szName, TEXT_TITLE_N, nInstanceNo);
  return szName;
}

std::string InstanceRefusalText() {
  char szText[128];
  std::snprintf(szText, sizeof szText, TEXT_TOO_MANY_INSTANCES, MAX_INSTANCES);
  return szText;
}
