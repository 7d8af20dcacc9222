// What a build is, as its windows show it: the program's version and which
// image it carries.
#pragma once

#include <string>

// The About box's line: "Version 1.0.0, image: placeholder (not firmware)"
// or "Version 1.0.0, image CRC-32 1A2B3C4D".
std::string AboutVersionLine();

// What --version prints: "PROGRAM VERSION", the firmware, the image.
std::string VersionText(const char* pszProgram);
