/*
 * Holds one program-wide image behind a lock and hands it out as a shared pointer, so that an
 * image in use lives on when another is chosen. A file replaces it only after a read without
 * fault; a fault becomes an exit status and leaves the image alone.
 */
#include "app/firmware_choice.h"

#include "protocol/firmware_file.h"

#include <mutex>

namespace {
std::mutex g_programFirmwareLock;
std::shared_ptr<const CFirmwareImage> g_pProgramFirmware;
} // namespace

std::shared_ptr<const CFirmwareImage> ProgramFirmware() {
  std::lock_guard<std::mutex> lock(g_programFirmwareLock);
  // Null until an image is set, so the embedded one stands in.
  return g_pProgramFirmware ? g_pProgramFirmware : CFirmwareImage::Embedded();
}

void SetProgramFirmware(std::shared_ptr<const CFirmwareImage> pImage) {
  std::lock_guard<std::mutex> lock(g_programFirmwareLock);
  g_pProgramFirmware = std::move(pImage);
}

int ChooseFirmwareFile(const std::string& strPath, std::string& strError) {
  CFirmwareFile file;
  switch (file.Read(strPath, strError)) {
  case FirmwareFileFault::None:
    SetProgramFirmware(std::make_shared<const CFirmwareImage>(std::move(file)));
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
    break;
  }
  return EXIT_FIRMWARE_SIZE;
}
