/*
 * Finds functions by name in shared libraries that are loaded on first request. One mutex guards
 * the table of loaded modules and is held through the load, so threads asking for the same module
 * load it once.
 */
#include "platform/modules/program_module.h"

#include "platform/install_layout.h"

#include <QCoreApplication>
#include <QLibrary>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace corvanta::program_module {

QString folder() {
  const QString chosen = qEnvironmentVariable("CORVANTA_MODULE_DIR");
  if (!chosen.isEmpty()) {
    return chosen;
  }
  return install_layout::moduleFolder(QCoreApplication::applicationDirPath());
}

void* function(const char* module, const char* name) {
  static std::mutex mutex;
  // Never unloaded: functions handed out stay valid for the life of the process.
  static std::map<std::string, std::unique_ptr<QLibrary>> loaded;
  const std::lock_guard lock(mutex);
  // A new name gets an empty entry; when loading throws, it stays empty and the next call tries
  // again.
  std::unique_ptr<QLibrary>& library = loaded[module];
  if (!library) {
    // The name carries no suffix, as QLibrary tries the platform's own prefix and suffix.
    auto candidate =
        std::make_unique<QLibrary>(folder() + QLatin1Char('/') + QLatin1String(module));
    if (!candidate->load()) {
      throw std::runtime_error(QStringLiteral("the module %1 cannot be loaded: %2")
                                   .arg(QLatin1String(module), candidate->errorString())
                                   .toStdString());
    }
    // Stored only once loaded, so a non-empty entry can be resolved against straight away.
    library = std::move(candidate);
  }
  QFunctionPointer found = library->resolve(name);
  if (!found) {
    throw std::runtime_error(QStringLiteral("the module %1 has no function %2")
                                 .arg(QLatin1String(module), QLatin1String(name))
                                 .toStdString());
  }
  return reinterpret_cast<void*>(found);
}

}  // namespace corvanta::program_module
