#include "app/build_identity.h"

#include "app/firmware_choice.h"
#include "res/texts.h"

#include <cstdio>
#include <vector>

std::string AboutVersionLine(const std::function<bool(const std::string&)>& fnFits) {
  const std::string strVersion = std::string("Version ") + KORVEX_VERSION;
  const std::shared_ptr<const CFirmwareImage> pImage = ProgramFirmware();
  if (pImage->IsPlaceholder())
    return strVersion + ", image: placeholder (not firmware)";
  char szCrc[16];
  std::snprintf(szCrc, sizeof szCrc, "CRC-32 %08X", pImage->Crc32());
  if (!pImage->IsFile())
    return strVersion + ", image " + szCrc;
  // Not through std::filesystem, which on Windows reads a string in the
  // ANSI code page, not as our UTF-8.
  const std::string strName = pImage->FileName();
  const auto Line = [&](const std::string& strShown) {
    return strVersion + ", image " + strShown + ", " + szCrc;
  };
  std::string strLine = Line(strName);
  if (!fnFits || fnFits(strLine))
    return strLine;
  // Where each character begins: a byte that is no UTF-8 continuation byte,
  // so that no sequence is cut, whatever the bytes.
  std::vector<size_t> starts;
  for (size_t i = 0; i < strName.size(); ++i)
    if ((static_cast<unsigned char>(strName[i]) & 0xC0) != 0x80)
      starts.push_back(i);
  starts.push_back(strName.size());
  const size_t nChars = starts.size() - 1;
  // The longest that fits, the first half and the last of the characters
  // kept; where nothing does, the ellipsis alone.
  for (size_t nKeep = nChars; nKeep-- > 0;) {
    const size_t nHead = (nKeep + 1) / 2;
    strLine = Line(strName.substr(0, starts[nHead]) + "\xE2\x80\xA6" /* … */ +
                   strName.substr(starts[nChars - (nKeep - nHead)]));
    if (fnFits(strLine))
      break;
  }
  return strLine;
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
