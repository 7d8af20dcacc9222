// The firmware image the program was given: the file an owner names
// (--firmware FILE), read once at start, else the embedded image. Every hub
// starts with it; the About box and --version tell it.
#pragma once

#include "protocol/firmware_image.h"

#include <memory>
#include <string>

// The exit status for each way a firmware file can be wrong; nothing is
// sent then.
constexpr int EXIT_FIRMWARE_MISSING = 13;
constexpr int EXIT_FIRMWARE_UNREADABLE = 14;
constexpr int EXIT_FIRMWARE_DIRECTORY = 15;
constexpr int EXIT_FIRMWARE_FIFO = 16;
constexpr int EXIT_FIRMWARE_DEVICE = 17;
constexpr int EXIT_FIRMWARE_SIZE = 18;

// Reads the file at strPath and makes it the program's image; 0, or the
// exit status for what is wrong with strError saying it.
int ChooseFirmwareFile(const std::string& strPath, std::string& strError);

// The program's image: the file chosen, else the embedded one. Any thread.
std::shared_ptr<const CFirmwareImage> ProgramFirmware();
// Makes pImage the program's image (a file chosen in a window), for hubs
// built from now on and for what the About box tells; a hub already built
// takes it with SetFirmware.
void SetProgramFirmware(std::shared_ptr<const CFirmwareImage> pImage);
