// The device's expected port names, which the port lists preselect.
#pragma once

#include <string>

constexpr int PREFERRED_NAME_JAPANESE = 0;
constexpr int PREFERRED_NAME_ENGLISH = 1;
constexpr int PREFERRED_NAME_COUNT = 2;

// Preferred name nNameIndex as the copy with nInstanceNo looks for it: the
// name itself for instance 1, else the name followed by " (N)".
std::string PreferredPortName(int nNameIndex, int nInstanceNo);
