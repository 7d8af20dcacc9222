/*
 * Loads the owner's firmware file into an object that lives as long as the process, makes it the
 * image in use, and turns each kind of read failure into its own exit status.
 */
#include "app/firmware_choice.h"

#include "protocol/firmware_file.h"
#include "protocol/firmware_image.h"

int ChooseFirmwareFile(const std::string& strPath, std::string& strError) {
  // Every reader of the image may hold its bytes until the process ends.
  static CFirmwareFile s_file;
  switch (s_file.Read(strPath, strError)) {
  case FirmwareFileFault::None:
    UseFirmwareFile(&s_file);
    return 0;
  case FirmwareFileFault::Missing:
    return EXIT_FIRMWARE_MISSING;
  case FirmwareFileFault::Unreadable:
    return EXIT_FIRMWARE_UNREADABLE;
  case FirmwareFileFault::Directory:
    return EXIT_FIRMWARE_DIRECTORY;
  case FirmwareFileFault::Fifo:
    return EXIT_FIRMWARE_FIFO;
  case FirmwareFileFault::Device:
    return EXIT_FIRMWARE_DEVICE;
  case FirmwareFileFault::WrongSize:
    // Leaves the switch for the return below, so the function ends with a value on every path.
    break;
  }
  return EXIT_FIRMWARE_SIZE;
}
