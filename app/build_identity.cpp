/*
 * Builds the version texts for the About box and the command line from the program version and the
 * facts about the image in use. A placeholder is named as such, a firmware file by its name and
 * checksum, and otherwise the built-in bytes are checksummed on each call.
 */
#include "app/build_identity.h"

#include "protocol/block_codec.h"
#include "protocol/firmware_file.h"
#include "protocol/firmware_image.h"
#include "res/texts.h"

#include <cstdio>
#include <filesystem>

std::string AboutVersionLine() {
  char szLine[160];
  const CFirmwareFile* pFile = FirmwareFileInUse();
  // Tested before the file, so a placeholder is shown without a checksum. The last branch inverts
  // the result itself, because CRC-32 ends with that inversion.
  if (IsPlaceholderImage())
    std::snprintf(szLine, sizeof szLine, "Version %s, image: placeholder (not firmware)",
                  KORVEX_VERSION);
  else if (pFile)
    std::snprintf(szLine, sizeof szLine, "Version %s, image %s, CRC-32 %08X", KORVEX_VERSION,
                  std::filesystem::path(pFile->Name()).filename().string().c_str(),
                  pFile->Crc32());
  else
    std::snprintf(szLine, sizeof szLine, "Version %s, image CRC-32 %08X", KORVEX_VERSION,
                  ~Crc32NoFinal(LocateFirmwareImage(), IMAGE_SIZE));
  return szLine;
}

std::string VersionText(const char* pszProgram) {
  return std::string(pszProgram) + " " + KORVEX_VERSION + "\nfirmware: " + TEXT_FIRMWARE_VERSION +
         "\nimage: " + FirmwareImageSummary() + "\n";
}

std::string AboutImageDetails() {
  return FirmwareFileInUse() ? "Image: " + FirmwareImageSummary() : std::string();
}
