/*
 * Collects PNGs from Qt's resources, whose file names end in their size.
 */
#include "ui/app_icon.h"

QIcon AppIcon() {
  QIcon icon;
  for (int nSize : {16, 32, 48})
    icon.addFile(QStringLiteral(":/icons/korvex-updater-%1.png").arg(nSize), QSize(nSize, nSize));
  return icon;
}
