// korvex-updater: the Korvex firmware updater as a Qt dialog.
#include "app/build_identity.h"
#include "app/firmware_choice.h"
#include "cli/dialog_options.h"
#include "protocol/firmware_image.h"
#include "ui/updater_app.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

QtMessageHandler g_pfnQtMessages = nullptr;

// While the application starts: a platform (display) that cannot be opened
// ends the program with one line that says what it needs, not with Qt's
// abort; Qt's own lines about it are left out.
void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& strText) {
  const bool bPlatform = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
  if (type == QtFatalMsg && strText.contains(QLatin1String("platform plugin"))) {
    std::fputs("korvex-updater: needs a display, and none could be opened; try korvex-update\n",
               stderr);
    std::fflush(stderr);
    // Nothing has been claimed yet, and Qt is half started: no destructors.
    std::_Exit(1);
  }
  if (!bPlatform)
    g_pfnQtMessages(type, context, strText);
}

} // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(DialogUsage().c_str(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      // Shows the firmware file given; a line with Qt's own options is not
      // read here, and shows the built-in image.
      CDialogOptions options;
      std::string strError;
      if (ParseDialogOptions(argc, argv, options, strError) == OptionAnswer::Version &&
          !options.strFirmware.empty()) {
        if (const int nStatus = ChooseFirmwareFile(options.strFirmware, strError)) {
          std::fprintf(stderr, "korvex-updater: %s\n", strError.c_str());
          return nStatus;
        }
      }
      std::fputs(VersionText("korvex-updater").c_str(), stdout);
      return 0;
    }
  }
  // Nothing reads past an image that the executable does not carry whole.
  std::string strImageError;
  if (!CheckFirmwareImage(strImageError)) {
    std::fprintf(stderr, "korvex-updater: %s\n", strImageError.c_str());
    return 1;
  }
  // Qt takes its own options (-platform, ...) out of argv.
  g_pfnQtMessages = qInstallMessageHandler(OnStartMessage);
  QApplication application(argc, argv);
  qInstallMessageHandler(g_pfnQtMessages);
  // Lets the desktop match the window to its entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("korvex-updater"));
  CDialogOptions options;
  std::string strError;
  if (ParseDialogOptions(argc, argv, options, strError) != OptionAnswer::Run) {
    std::fprintf(stderr, "korvex-updater: %s\n%s", strError.c_str(), DialogUsage().c_str());
    return 2;
  }
  // Read once, before the dialog opens; a bad file is said where it was
  // given and in a box, for a dialog started from the desktop.
  if (!options.strFirmware.empty()) {
    if (const int nStatus = ChooseFirmwareFile(options.strFirmware, strError)) {
      std::fprintf(stderr, "korvex-updater: %s\n", strError.c_str());
      QMessageBox box(QMessageBox::Critical, QStringLiteral("korvex-updater"),
                      QString::fromStdString(strError), QMessageBox::Ok);
      box.exec();
      return nStatus;
    }
  }
  UpdateTiming timing;
  timing.bPaced = options.bPaced;
  return RunUpdaterApp(options, timing);
}
