/*
 * Only bestImportRoot touches the disk; the other functions work on strings alone. It normalizes
 * the root first, then tests the camera folders in turn, suspending at each test.
 */
#include "services/cards/card_roots.h"

#include "platform/fs/async_fs.h"

#include <QRegularExpression>

#include <cstring>
#include <exception>

namespace corvanta::card_roots {

const QStringList& cameraFolderNames() {
  static const QStringList names{QStringLiteral("DCIM"), QStringLiteral("PRIVATE"),
                                 QStringLiteral("AVCHD"), QStringLiteral("MP_ROOT")};
  return names;
}

QString normalizeRoot(const QString& path, PathStyle style) {
  if (style == PathStyle::posix) {
    return path.trimmed();  // a mount point is used as it is
  }
  QString root = toStyleSeparators(path, style).trimmed();
  static const QRegularExpression bareDrive(QStringLiteral("^[A-Za-z]:$"));
  // Windows reads a bare "E:" as the current folder on that drive, so it becomes "E:\"; "E:\DCIM"
  // stays as it is.
  if (!root.endsWith(u'\\') && bareDrive.match(root).hasMatch()) {
    root += u'\\';
  }
  return root;
}

QStringList removableVolumes(const QStringList& roots, PathStyle style) {
  if (style == PathStyle::windows) {
    return roots;
  }
  QStringList removable;
  for (const QString& root : roots) {
    for (const char* parent : {"/media/", "/run/media/", "/mnt/"}) {
      // The length test drops the parent itself: "/mnt/" is no longer than its prefix, while
      // "/mnt/card" is kept.
      if (root.startsWith(QLatin1StringView(parent)) &&
          root.size() > qsizetype(std::strlen(parent))) {
        removable.append(root);
        break;
      }
    }
  }
  return removable;
}

QCoro::Task<QString> bestImportRoot(const QString& path, PathStyle style) {
  // The only use of path, made before the first suspension: from here on the coroutine's frame
  // holds its own root.
  const QString root = normalizeRoot(path, style);
  for (const QString& name : cameraFolderNames()) {
    const QString candidate = joinPath(root, name, style);
    try {
      if (co_await async_fs::dirExists(candidate)) {
        co_return candidate;
      }
    } catch (const std::exception&) {
      // A folder whose existence cannot be determined counts as missing.
    }
  }
  co_return root;
}

}  // namespace corvanta::card_roots
