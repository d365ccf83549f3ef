#pragma once

#include "platform/autostart/sign_in_registration.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvanta {

// Whether the application is registered to start at sign-in, as last read from or changed in the
// system, and the operations that read and change it. The value is never stored in a settings
// file. `changed` is emitted when it changes.
class SignInSetting final : public QObject {
  Q_OBJECT

public:
  // `executablePath` is what the registration starts; empty means the running executable.
  explicit SignInSetting(
      std::shared_ptr<SignInRegistration> registration = SignInRegistration::createNative(),
      QString executablePath = {}, QObject* parent = nullptr);

  bool launchOnStartup() const { return m_launchOnStartup; }

  // Reads whether the registration exists. Never fails: when the lookup cannot be made the value
  // stays as it was.
  QCoro::Task<void> loadStartupSettings();

  // On: registers the executable with "--startup", replacing any registration there is; when that
  // fails the value is unchanged and the failure is thrown to the caller with its reason.
  // Off: removes the registration and the value goes off whatever the removal's outcome; only
  // when the removal cannot be tried at all does the value stay.
  QCoro::Task<void> setLaunchOnStartup(bool on);

Q_SIGNALS:
  void changed();

private:
  void setValue(bool on);

  std::shared_ptr<SignInRegistration> m_registration;
  QString m_executablePath;
  bool m_launchOnStartup = false;
};

}  // namespace corvanta
