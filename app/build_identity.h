// What a build is, as its windows show it: the program's version and which
// image it carries.
#pragma once

#include <string>

// The About box's line: "Version 1.0.0, image: placeholder (not firmware)"
// or "Version 1.0.0, image CRC-32 1A2B3C4D"; with a firmware file, "Version
// 1.0.0, image korvex.bin, CRC-32 1A2B3C4D".
std::string AboutVersionLine();
// With a firmware file, what the line has no room for: "Image: " and the
// file's name as given, size, CRC-32 and SHA-256; else empty.
std::string AboutImageDetails();

// What --version prints: "PROGRAM VERSION", the firmware ("Korvex System
// Ver 1.12", the built-in image's alone), the image.
std::string VersionText(const char* pszProgram);
