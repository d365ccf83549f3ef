#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace corvanta::test {

// A temporary folder in the system's shared memory (a tmpfs), on another file system than
// `other`; nothing where there is no such place. Copies between the two cannot move bytes inside
// the kernel on Linux and read and write instead.
inline std::unique_ptr<QTemporaryDir> memoryFolderBeside(const QString& other) {
#ifdef Q_OS_UNIX
  struct stat memory {};
  struct stat disk {};
  if (::stat("/dev/shm", &memory) != 0 ||
      ::stat(QFile::encodeName(other).constData(), &disk) != 0 || memory.st_dev == disk.st_dev) {
    return nullptr;
  }
  auto folder = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/corvanta-XXXXXX"));
  return folder->isValid() ? std::move(folder) : nullptr;
#else
  Q_UNUSED(other);
  return nullptr;
#endif
}

}  // namespace corvanta::test
