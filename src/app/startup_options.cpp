/*
 * Works out the start-up values from the command line and the settings file.
 */
#include "app/startup_options.h"

#include "corvanta_version.h"

namespace corvanta {

StartupOptions StartupOptions::read(const QStringList& arguments, const QString& settingsFolder) {
  StartupOptions options;
  options.appName = QStringLiteral(CORVANTA_APP_NAME);
  options.launchedAtStartup = arguments.contains(QStringLiteral("--startup"));
  // Read before the && below, which would skip the read on a start without "--startup".
  const bool startMinimizedSetting = readStartMinimizedSetting(settingsFolder);
  options.startMinimized = options.launchedAtStartup && startMinimizedSetting;
  return options;
}

}  // namespace corvanta
