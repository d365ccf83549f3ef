#include "platform/install_layout.h"

#include "platform/paths.h"

#include <QDir>

namespace corvanta::install_layout {

namespace {

// PREFIX/<folder>/corvanta for an executable in PREFIX/bin.
QString underPrefix(const QString& programFolder, const QString& folder) {
  return QDir::cleanPath(programFolder + QStringLiteral("/../") + folder +
                         QStringLiteral("/corvanta"));
}

}  // namespace

bool isInstalled(const QString& programFolder) {
  // Decided by the name alone, so that nothing waits on the disk: a build folder is never "bin".
  return basename(QDir::cleanPath(programFolder)) == QStringLiteral("bin");
}

QString assetsFolder(const QString& programFolder) {
  return isInstalled(programFolder) ? joinPath(underPrefix(programFolder, QStringLiteral("share")),
                                               QStringLiteral("assets"))
                                    : joinPath(programFolder, QStringLiteral("assets"));
}

QString helperProgramFolder(const QString& programFolder) {
  return isInstalled(programFolder) ? underPrefix(programFolder, QStringLiteral("libexec"))
                                    : programFolder;
}

QString moduleFolder(const QString& programFolder) {
  return isInstalled(programFolder) ? joinPath(underPrefix(programFolder, QStringLiteral("lib")),
                                               QStringLiteral("modules"))
                                    : joinPath(programFolder, QStringLiteral("modules"));
}

}  // namespace corvanta::install_layout
