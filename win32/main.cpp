// korvex-updater.exe: the Korvex firmware updater as a native Windows dialog.
#include "app/build_identity.h"
#include "app/firmware_choice.h"
#include "cli/dialog_options.h"
#include "protocol/firmware_image.h"
#include "platform/windows/wide_text.h"
#include "res/texts.h"
#include "win32/updater_app.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

int main(int argc, char** argv) {
  // A firmware file's path in UTF-8, whatever its name.
  const CUtf8Arguments arguments(argc, argv);
  CDialogOptions options;
  std::string strError;
  switch (ParseDialogOptions(arguments.Count(), arguments.Values(), options, strError)) {
  case OptionAnswer::Help:
    std::fputs(DialogUsage().c_str(), stdout);
    return 0;
  case OptionAnswer::Version:
    if (!options.strFirmware.empty()) {
      if (const int nStatus = ChooseFirmwareFile(options.strFirmware, strError)) {
        std::fprintf(stderr, "korvex-updater: %s\n", strError.c_str());
        return nStatus;
      }
    }
    std::fputs(VersionText("korvex-updater").c_str(), stdout);
    return 0;
  case OptionAnswer::Usage:
    // A program without a console says it in a box.
    MessageBoxW(nullptr, WideFromUtf8("korvex-updater: " + strError + "\n\n" + DialogUsage()).c_str(),
                L"korvex-updater", MB_OK | MB_ICONERROR);
    return 2;
  case OptionAnswer::Run:
    break;
  }
  // Nothing reads past a resource that is not the image whole.
  if (!CheckFirmwareImage(strError)) {
    MessageBoxW(nullptr, WideFromUtf8(strError).c_str(), L"korvex-updater",
                MB_OK | MB_ICONERROR);
    return 1;
  }
  // Read once, before the dialog opens.
  if (!options.strFirmware.empty()) {
    if (const int nStatus = ChooseFirmwareFile(options.strFirmware, strError)) {
      MessageBoxW(nullptr, WideFromUtf8(strError).c_str(), L"korvex-updater",
                  MB_OK | MB_ICONERROR);
      return nStatus;
    }
  }
  UpdateTiming timing;
  timing.bPaced = options.bPaced;
  return RunWin32UpdaterApp(options.bSimulate, timing);
}
