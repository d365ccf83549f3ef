#pragma once

// What the tests ask of the system that POSIX and Windows answer each in their own way.

#include <QDir>
#include <QFile>
#include <QString>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace corvanta::test {

// The tests run as root, whom file permissions never stop and who may mount; on Windows nobody
// is root.
inline bool runsAsRoot() {
#ifdef Q_OS_WIN
  return false;
#else
  return ::geteuid() == 0;
#endif
}

// A path with `/` between its names, however the program or the system wrote it (`\` on
// Windows): paths are compared so.
inline QString slashes(const QString& path) {
  return QDir::fromNativeSeparators(path);
}
inline std::optional<QString> slashes(const std::optional<QString>& path) {
  return path ? std::optional<QString>(slashes(*path)) : std::nullopt;
}

// A second name for the file `existing` (a hard link); false when it cannot be made.
inline bool hardLink(const QString& existing, const QString& link) {
#ifdef Q_OS_WIN
  return CreateHardLinkW(reinterpret_cast<const wchar_t*>(link.utf16()),
                         reinterpret_cast<const wchar_t*>(existing.utf16()), nullptr) != 0;
#else
  return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0;
#endif
}

}  // namespace corvanta::test
