#include "app/build_identity.h"

#include "protocol/block_codec.h"
#include "protocol/firmware_image.h"
#include "res/texts.h"

#include <cstdio>

std::string AboutVersionLine() {
  char szLine[96];
  if (IsPlaceholderImage())
    std::snprintf(szLine, sizeof szLine, "Version %s, image: placeholder (not firmware)",
                  KORVEX_VERSION);
  else
    std::snprintf(szLine, sizeof szLine, "Version %s, image CRC-32 %08X", KORVEX_VERSION,
                  ~Crc32NoFinal(LocateFirmwareImage(), IMAGE_SIZE));
  return szLine;
}

std::string VersionText(const char* pszProgram) {
  return std::string(pszProgram) + " " + KORVEX_VERSION + "\nfirmware: " + TEXT_FIRMWARE_VERSION +
         "\nimage: " + FirmwareImageSummary() + "\n";
}
