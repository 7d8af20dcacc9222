// What an instance number means: the main dialog's caption, the name of the
// lock that holds the number and where the copy's window opens.
#pragma once

#include <string>

constexpr int MAX_INSTANCES = 20;

std::string InstanceName(int nInstanceNo);
// The text shown when all MAX_INSTANCES numbers are taken.
std::string InstanceRefusalText();

// Copy N of the program opens this far (in pixels, right and down) from
// where copy 1 opens, so that the copies do not cover each other exactly;
// after ten steps it starts again at copy 1's place.
constexpr int CASCADE_STEP = 24;
constexpr int CascadeOffset(int nInstanceNo) {
  return nInstanceNo > 1 ? ((nInstanceNo - 1) % 10) * CASCADE_STEP : 0;
}
