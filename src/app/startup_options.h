#pragma once

#include "services/settings/app_settings.h"

#include <QString>
#include <QStringList>

namespace corvanta {

// The start-up values, computed once by the entry and handed down unchanged.
struct StartupOptions {
  // The application's name from its version information; the window title.
  QString appName;
  // The command line holds "--startup" (the sign-in registration's argument).
  bool launchedAtStartup = false;
  // Started with "--startup" and the settings file's "startMinimizedToTray" is true.
  bool startMinimized = false;

  // Reads the values: the name, "--startup" anywhere among the arguments (exact match), and the
  // start-minimized setting straight from the settings file in `settingsFolder`. The setting is
  // read on every start, which also creates the application data folder.
  static StartupOptions read(const QStringList& arguments,
                             const QString& settingsFolder = appSettingsDir());
};

}  // namespace corvanta
