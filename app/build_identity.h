// What a build is, as its windows show it: the program's version and which
// image it carries.
#pragma once

#include <functional>
#include <string>

// The About box's line: "Version 1.0.0, image: placeholder (not firmware)"
// or "Version 1.0.0, image CRC-32 1A2B3C4D"; with a firmware file, "Version
// 1.0.0, image korvex.bin, CRC-32 1A2B3C4D". A box of a fixed width gives
// fnFits (true when the line fits it, in its font): a name too long for it
// loses its middle, whole characters of it, to an ellipsis
// ("korvex-sys…final.bin"); the whole name stands under the line.
std::string AboutVersionLine(const std::function<bool(const std::string&)>& fnFits = nullptr);
// With a firmware file, what the line has no room for: "Image: " and the
// file's name as given, size, CRC-32 and SHA-256; else empty.
std::string AboutImageDetails();

// What --version prints: "PROGRAM VERSION", the firmware ("Korvex System
// Ver 1.12", the built-in image's alone), the image.
std::string VersionText(const char* pszProgram);
