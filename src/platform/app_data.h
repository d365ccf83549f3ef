#pragma once

#include <QString>

namespace corvanta {

// The per-user folder that holds the application's data files: the folder named by APPDATA, else
// by LOCALAPPDATA; on POSIX systems then $XDG_CONFIG_HOME, else ~/.config; else the current working
// directory; joined with "Corvanta". An empty variable counts as unset. Finding it creates nothing:
// whoever writes a file there creates the folder first.
QString appDataDir();

}  // namespace corvanta
