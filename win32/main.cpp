// korvex-updater.exe: the Korvex firmware updater as a native Windows dialog.
#include "protocol/firmware_image.h"
#include "platform/windows/wide_text.h"
#include "res/texts.h"
#include "win32/updater_app.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

constexpr const wchar_t USAGE[] = L"Usage: korvex-updater [--simulate]\n"
                                  L"Updates the system firmware of a Korvex over MIDI.\n"
                                  L"  --simulate  update the built-in simulated Korvex\n";

} // namespace

int main(int argc, char** argv) {
  // Nothing reads past a resource that is not the image whole.
  std::string strImageError;
  if (!CheckFirmwareImage(strImageError)) {
    MessageBoxW(nullptr, WideFromUtf8(strImageError).c_str(), L"korvex-updater",
                MB_OK | MB_ICONERROR);
    return 1;
  }
  bool bSimulate = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--simulate") == 0) {
      bSimulate = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::fputws(USAGE, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("korvex-updater %s\nfirmware: %s\nimage: %s\n", KORVEX_VERSION,
                  TEXT_FIRMWARE_VERSION, FirmwareImageSummary().c_str());
      return 0;
    } else {
      // A program without a console says it in a box.
      MessageBoxW(nullptr, USAGE, L"korvex-updater", MB_OK | MB_ICONERROR);
      return 2;
    }
  }
  return RunWin32UpdaterApp(bSimulate);
}
