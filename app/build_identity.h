// What a build is, as its windows show it: the program's version and which
// image it carries.
#pragma once

#include <string>

// The About box's line: "Version 1.0.0, image: placeholder (not firmware)"
// or "Version 1.0.0, image CRC-32 1A2B3C4D".
std::string AboutVersionLine();

// What --version prints: "PROGRAM VERSION", the firmware, the image.
std::string VersionText(const char* pszProgram);

// Copy N of the program opens this far (in pixels, right and down) from
// where copy 1 opens, so that the copies do not cover each other exactly;
// after ten steps it starts again at copy 1's place.
constexpr int CASCADE_STEP = 24;
constexpr int CascadeOffset(int nInstanceNo) {
  return nInstanceNo > 1 ? ((nInstanceNo - 1) % 10) * CASCADE_STEP : 0;
}
