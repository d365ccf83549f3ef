#pragma once

#include "app/tray.h"
#include "platform/media_roots.h"
#include "platform/sign_in_registration.h"
#include "ui/confirmation.h"
#include "ui/folder_picker.h"

#include <QString>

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

  static ShellServices native();

  // "assets/tray_icon.ico" in the folder of the running executable.
  static QString defaultTrayIconFile();
};

}  // namespace corvanta
