/*
 * Finds the data folder by taking the first usable environment variable and appending the
 * application's name.
 */
#include "platform/app_data.h"

#include "platform/paths.h"

#include <QDir>

namespace corvanta {

namespace {
QString baseFolder() {
  // Read on every platform, so setting either one redirects the data folder on POSIX systems too.
  for (const char* name : {"APPDATA", "LOCALAPPDATA"}) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty()) {
      return value;
    }
  }
#ifndef Q_OS_WIN
  // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  // Also false when the variable is unset, which leads on to HOME.
  if (xdg.startsWith(u'/')) {
    return xdg;
  }
  const QString home = qEnvironmentVariable("HOME");
  if (!home.isEmpty()) {
    return joinPath(home, QStringLiteral(".config"));
  }
#endif
  return QDir::currentPath();
}
}  // namespace

QString appDataDir() {
  return joinPath(baseFolder(), QStringLiteral("Corvanta"));
}

}  // namespace corvanta
