/*
 * Keeps a cached flag in step with the system's sign-in registration. Both coroutines first await
 * the registration and then hand the outcome to one setter, so the flag follows the system and not
 * the request. A thrown error skips that setter.
 */
#include "services/settings/sign_in_setting.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace corvanta {

SignInSetting::SignInSetting(std::shared_ptr<SignInRegistration> registration,
                             QString executablePath, QObject* parent)
    : QObject(parent),
      m_registration(std::move(registration)),
      m_executablePath(std::move(executablePath)) {}

// Setting the value it already has emits nothing, so a repeated load that finds no change stays
// silent.
void SignInSetting::setValue(bool on) {
  if (on != m_launchOnStartup) {
    m_launchOnStartup = on;
    Q_EMIT changed();
  }
}

QCoro::Task<void> SignInSetting::loadStartupSettings() {
  const QPointer<SignInSetting> self(this);
  // The registration is kept alive by this frame even if its owner goes first.
  const std::shared_ptr<SignInRegistration> registration = m_registration;
  bool registered = false;
  try {
    registered = co_await registration->query();
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not look up the sign-in registration:" << error.what();
    co_return;
  }
  // This object may be destroyed during the await; the guard is then null and no member may be
  // touched.
  if (self) {
    setValue(registered);
  }
}

QCoro::Task<void> SignInSetting::setLaunchOnStartup(bool on) {
  const QPointer<SignInSetting> self(this);
  const std::shared_ptr<SignInRegistration> registration = m_registration;
  if (on) {
    // A local of this frame, so the path given to add() outlives this object while the call is
    // suspended.
    const QString executable =
        m_executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : m_executablePath;
    co_await registration->add(executable);  // a failure goes to the caller, the value unchanged
  } else {
    try {
      co_await registration->remove();
    } catch (const std::exception& error) {
      qWarning().noquote() << "Could not remove the sign-in registration:" << error.what();
      co_return;
    }
  }
  if (self) {
    setValue(on);
  }
}

}  // namespace corvanta
