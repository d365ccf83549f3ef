#pragma once

#include "app/tray/tray.h"
#include "platform/autostart/sign_in_registration.h"
#include "platform/eject/volume_ejector.h"
#include "platform/volumes/media_roots.h"
#include "services/update/update_service.h"
#include "ui/dialogs/confirmation.h"
#include "ui/dialogs/folder_picker.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace corvanta {

// What the shell reaches outside itself through: the tray, the dialogs, the sign-in registration,
// the media roots the card watcher polls and the settings folder. The application uses the
// system's; tests put their own in place.
struct ShellServices {
  std::function<std::unique_ptr<Tray>()> makeTray;
  std::shared_ptr<FolderPicker> folderPicker;
  std::shared_ptr<Confirmation> confirmation;
  std::shared_ptr<SignInRegistration> signInRegistration;
  std::function<std::unique_ptr<MediaRootLister>()> makeMediaRootLister;
  // The folder of the settings file.
  QString settingsFolder;
  // The tray icon file.
  QString trayIconFile;
  // The update check and the installer's download and launch; none checks nothing.
  std::shared_ptr<UpdateService> updateService;
  // Shows a folder in the desktop's file manager; false when none could be asked to.
  std::function<bool(const QString& folder)> openFolder;
  // Lets a card go ("Eject"); none offers no eject.
  std::shared_ptr<VolumeEjector> ejector;
  // Ends the process at once with the exit status, once an update installer has started.
  std::function<void(int status)> endProcess;
  // How long a start minimised to the tray waits for a tray to appear (a desktop panel started at
  // sign-in may come up after the app) before it shows the window instead.
  std::chrono::milliseconds trayWait{5000};

  static ShellServices native();

  // "tray_icon.ico" in the running program's assets folder (install_layout::assetsFolder).
  static QString defaultTrayIconFile();
};

}  // namespace corvanta
