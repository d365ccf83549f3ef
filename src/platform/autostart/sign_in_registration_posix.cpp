#include "platform/autostart/sign_in_registration.h"

#include "platform/fs/file_error.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/paths.h"

#include <QDebug>

#include <filesystem>
#include <system_error>

namespace corvanta {

namespace {

// The XDG autostart folder: "$XDG_CONFIG_HOME/autostart" (the variable is ignored unless it holds
// an absolute path), else "~/.config/autostart".
QString autostartFolder() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (xdg.startsWith(u'/')) {
    return joinPath(xdg, QStringLiteral("autostart"));
  }
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) {
    throw RegistrationError("Neither XDG_CONFIG_HOME nor HOME is set");
  }
  return joinPath(joinPath(home, QStringLiteral(".config")), QStringLiteral("autostart"));
}

QString entryPath() {
  return joinPath(autostartFolder(), QString::fromLatin1(sign_in::autostartFileName));
}

// The registration as an XDG autostart entry: it exists when the file exists, whatever it holds
// (one written by hand counts too); adding writes it whole; removing deletes it.
class XdgAutostartRegistration final : public SignInRegistration {
public:
  QCoro::Task<bool> query() override {
    auto work = [path = entryPath()] { return file_ops::statPath(path).exists; };
    co_return co_await onIoPool(work);
  }

  QCoro::Task<void> add(const QString& executablePathArg) override {
    const QString executablePath = executablePathArg;
    auto work = [path = entryPath(), entry = sign_in::autostartEntry(executablePath)] {
      file_ops::replaceFileAtomically(path, entry);
    };
    co_await onIoPool(work);
  }

  QCoro::Task<void> remove() override {
    auto work = [path = entryPath()] {
      std::error_code error;
      std::filesystem::remove(file_ops::toFsPath(path), error);  // a missing file is no error
      if (error) {
        throw FileError(QStringLiteral("Remove"), path, error);
      }
    };
    try {
      co_await onIoPool(work);
    } catch (const FileError& error) {
      qWarning().noquote() << "Could not remove the autostart entry:" << error.what();
    }
  }
};

}  // namespace

std::unique_ptr<SignInRegistration> SignInRegistration::createNative() {
  return std::make_unique<XdgAutostartRegistration>();
}

}  // namespace corvanta
