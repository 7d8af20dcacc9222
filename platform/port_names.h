// The names under which a backend lists the system's ports. Identical
// devices side by side get the names "Name", "Name (2)", "Name (3)", ... in
// list order, counted among the names as the system gives them, so that copy
// N of the program finds device N. A device the system gives no name keeps
// its empty name.
#pragma once

#include <functional>
#include <string>
#include <vector>

void NumberIdenticalNames(std::vector<std::string>& names);
// The name of device nDeviceId, for a system that gives one device's name at
// a time (rawName, asked for the devices up to nDeviceId); empty for -1.
std::string NumberedDevName(int nDeviceId, const std::function<std::string(int)>& rawName);
