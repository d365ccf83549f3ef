#pragma once

#include <QString>

// Where the program's own files are. In a build tree they lie beside the executables; installed,
// the executables are in PREFIX/bin and the rest follows the file-system hierarchy:
// PREFIX/share/corvanta for data, PREFIX/libexec/corvanta for helper programs and
// PREFIX/lib/corvanta/modules for the modules loaded at their first use.
namespace corvanta::install_layout {

// The executable's folder is a "bin" folder: the program runs installed.
bool isInstalled(const QString& programFolder);

// The folder of the data files (the tray icon): "assets" in a build tree.
QString assetsFolder(const QString& programFolder);

// The folder of the helper programs that the application starts (the installer launcher).
QString helperProgramFolder(const QString& programFolder);

// The folder of the program's modules: "modules" in a build tree.
QString moduleFolder(const QString& programFolder);

}  // namespace corvanta::install_layout
