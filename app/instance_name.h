// The name of an instance number: the main dialog's caption and the name of
// the lock that holds the number.
#pragma once

#include <string>

constexpr int MAX_INSTANCES = 20;

std::string InstanceName(int nInstanceNo);
// The text shown when all MAX_INSTANCES numbers are taken.
std::string InstanceRefusalText();
