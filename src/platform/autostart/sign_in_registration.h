#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace corvanta {

// A sign-in registration operation that failed; the text is the reason (for a system tool, its
// error output).
class RegistrationError final : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The system's record that starts the application, with the argument "--startup", when the user
// signs in. On Windows the value "Corvanta" under the per-user Run key, handled with the "reg"
// tool; elsewhere an XDG autostart entry "Corvanta.desktop".
class SignInRegistration {
public:
  virtual ~SignInRegistration() = default;

  // Whether the registration exists, whatever it holds. Throws RegistrationError when the lookup
  // cannot be made at all.
  virtual QCoro::Task<bool> query() = 0;

  // Registers `executablePath` to start with "--startup", replacing a registration that exists.
  // Throws (RegistrationError or FileError) with the reason when it fails.
  virtual QCoro::Task<void> add(const QString& executablePath) = 0;

  // Removes the registration. Its outcome is not reported: a missing registration, or one that
  // could not be removed, is logged only. Throws RegistrationError only when the removal cannot be
  // tried at all.
  virtual QCoro::Task<void> remove() = 0;

  // The registration of the platform the program runs on.
  static std::unique_ptr<SignInRegistration> createNative();

#ifdef Q_OS_WIN
  // The Run key as the native one handles it, but through the "reg" program at `regProgram` in
  // place of the system folder's (which the native one always runs, whatever the search path).
  static std::unique_ptr<SignInRegistration> createRunKey(const QString& regProgram);
#endif
};

// The pieces of both back-ends, kept here as plain data so that every platform's tests check them.
namespace sign_in {

inline constexpr char valueName[] = "Corvanta";
inline constexpr char startupArgument[] = "--startup";

// Windows: the per-user Run key and the arguments of the "reg" tool, one item each.
QString runKey();
// A double quote, the executable's path, a double quote, " --startup".
QString runValueData(const QString& executablePath);
QStringList regQueryArguments();
QStringList regAddArguments(const QString& executablePath);
QStringList regDeleteArguments();

// XDG: the autostart entry's file name, its "Exec" value for a command line (each argument quoted
// by the desktop-entry rules when needed), and the whole entry for the executable.
inline constexpr char autostartFileName[] = "Corvanta.desktop";
QString desktopExecValue(const QStringList& commandLine);
QByteArray autostartEntry(const QString& executablePath);

}  // namespace sign_in

}  // namespace corvanta
