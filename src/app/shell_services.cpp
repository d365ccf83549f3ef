#include "app/shell_services.h"

#include "platform/paths.h"
#include "services/app_settings.h"

#include <QCoreApplication>

namespace corvanta {

ShellServices ShellServices::native() {
  ShellServices services;
  services.makeTray = [] { return Tray::createSystemTray(); };
  services.folderPicker = FolderPicker::createDialog();
  services.confirmation = Confirmation::createMessageBox();
  services.signInRegistration = SignInRegistration::createNative();
  services.makeMediaRootLister = [] { return corvanta::makeMediaRootLister(); };
  services.settingsFolder = appSettingsDir();
  services.trayIconFile = defaultTrayIconFile();
  return services;
}

QString ShellServices::defaultTrayIconFile() {
  return joinPath(joinPath(QCoreApplication::applicationDirPath(), QStringLiteral("assets")),
                  QStringLiteral("tray_icon.ico"));
}

}  // namespace corvanta
