#include "app/build_identity.h"

#include "app/firmware_choice.h"
#include "res/texts.h"

#include <cstdio>
#include <filesystem>

std::string AboutVersionLine() {
  char szLine[160];
  const std::shared_ptr<const CFirmwareImage> pImage = ProgramFirmware();
  if (pImage->IsPlaceholder())
    std::snprintf(szLine, sizeof szLine, "Version %s, image: placeholder (not firmware)",
                  KORVEX_VERSION);
  else if (pImage->IsFile())
    std::snprintf(szLine, sizeof szLine, "Version %s, image %s, CRC-32 %08X", KORVEX_VERSION,
                  std::filesystem::path(pImage->Name()).filename().string().c_str(),
                  pImage->Crc32());
  else
    std::snprintf(szLine, sizeof szLine, "Version %s, image CRC-32 %08X", KORVEX_VERSION,
                  pImage->Crc32());
  return szLine;
}

std::string VersionText(const char* pszProgram) {
  // The firmware's name is the built-in image's: of a file, only its own
  // line can tell.
  const std::shared_ptr<const CFirmwareImage> pImage = ProgramFirmware();
  const std::string strFirmware =
      pImage->IsFile() ? std::string() : std::string("firmware: ") + TEXT_FIRMWARE_VERSION + "\n";
  return std::string(pszProgram) + " " + KORVEX_VERSION + "\n" + strFirmware +
         "image: " + pImage->Summary() + "\n";
}

std::string AboutImageDetails() {
  const std::shared_ptr<const CFirmwareImage> pImage = ProgramFirmware();
  return pImage->IsFile() ? "Image: " + pImage->Summary() : std::string();
}
