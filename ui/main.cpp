// korvex-updater: the Korvex firmware updater as a Qt dialog.
#include "protocol/firmware_image.h"
#include "res/texts.h"
#include "ui/updater_app.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char USAGE[] = "Usage: korvex-updater [--simulate]\n"
                               "Updates the system firmware of a Korvex over MIDI.\n"
                               "  --simulate  update the built-in simulated Korvex\n"
                               "  --help      show this text and exit\n"
                               "  --version   show the program's and the firmware's version and exit\n";

} // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("korvex-updater %s\nfirmware: %s\nimage: %s\n", KORVEX_VERSION,
                  TEXT_FIRMWARE_VERSION, FirmwareImageSummary().c_str());
      return 0;
    }
  }
  // Qt takes its own options (-platform, ...) out of argv.
  QApplication application(argc, argv);
  // Lets the desktop match the window to its entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("korvex-updater"));
  bool bSimulate = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--simulate") == 0) {
      bSimulate = true;
    } else {
      std::fprintf(stderr, "korvex-updater: unknown option %s\n%s", argv[i], USAGE);
      return 2;
    }
  }
  return RunUpdaterApp(bSimulate);
}
