// The application's icon (res/icons), in 16, 32 and 48 pixels.
#pragma once

#include <QIcon>

QIcon AppIcon();
