// The firmware file that an owner gives a program (--firmware FILE): read
// once at start and made the image for the rest of the process.
#pragma once

#include <string>

// The exit status for each way a firmware file can be wrong; nothing is
// sent then.
constexpr int EXIT_FIRMWARE_MISSING = 13;
constexpr int EXIT_FIRMWARE_UNREADABLE = 14;
constexpr int EXIT_FIRMWARE_DIRECTORY = 15;
constexpr int EXIT_FIRMWARE_FIFO = 16;
constexpr int EXIT_FIRMWARE_DEVICE = 17;
constexpr int EXIT_FIRMWARE_SIZE = 18;

// Reads the file at strPath and makes it the image (UseFirmwareFile); 0, or
// the exit status for what is wrong with strError saying it. Once per
// process: the copy read lives until the process ends.
int ChooseFirmwareFile(const std::string& strPath, std::string& strError);
