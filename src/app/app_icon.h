#pragma once

#include <QIcon>

namespace corvanta {

// The application's icon: the installed theme's (under the application id), else the memory card
// the program draws itself at the usual sizes.
QIcon appIcon();

// The installed theme holds the application's icon.
bool appIconIsFromTheme();

}  // namespace corvanta
