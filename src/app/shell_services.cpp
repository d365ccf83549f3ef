/*
 * Gathers the system's own services for the application. The tray and the media root lister are
 * stored as factories, so neither exists until the shell calls for it; the other services are
 * built or computed here. A QCoreApplication must exist first, because the icon path is derived
 * from the program's folder.
 */
#include "app/shell_services.h"

#include "platform/install_layout.h"
#include "platform/paths.h"
#include "services/settings/app_settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace corvanta {

ShellServices ShellServices::native() {
  ShellServices services;
  services.makeTray = [] { return Tray::createSystemTray(); };
  services.folderPicker = FolderPicker::createDialog();
  services.confirmation = Confirmation::createMessageBox();
  services.signInRegistration = SignInRegistration::createNative();
  // The namespace is spelled out because the plain name would find the struct's member here.
  services.makeMediaRootLister = [] { return corvanta::makeMediaRootLister(); };
  services.settingsFolder = appSettingsDir();
  services.trayIconFile = defaultTrayIconFile();
  services.updateService = std::make_shared<UpdateService>();
  services.openFolder = [](const QString& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  };
  services.ejector = makeVolumeEjector();
  services.endProcess = [](int status) {
    // At once: the installer is about to replace the program, and nothing may run after this.
    std::fflush(nullptr);
    // No destructors or atexit handlers run, hence the flush first.
    std::_Exit(status);
  };
  return services;
}

QString ShellServices::defaultTrayIconFile() {
  return joinPath(install_layout::assetsFolder(QCoreApplication::applicationDirPath()),
                  QStringLiteral("tray_icon.ico"));
}

}  // namespace corvanta
