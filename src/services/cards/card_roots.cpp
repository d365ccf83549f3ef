#include "services/cards/card_roots.h"

#include "platform/fs/async_fs.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_inside.h"

#include <QRegularExpression>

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

bool isOnCameraCard(const QString& path) {
  // The nearest folder that exists, then up to the top of its volume: the last folder on the same
  // device (the root of the path where the system gives no device).
  std::filesystem::path top = file_ops::toFsPath(file_ops::resolvedPath(path));
  file_ops::FileStat here = file_ops::statPath(file_ops::fromFsPath(top));
  while (!here.exists) {
    if (top == top.parent_path()) {
      return false;
    }
    top = top.parent_path();
    here = file_ops::statPath(file_ops::fromFsPath(top));
  }
  while (top != top.parent_path()) {
    if (here.inode != 0 &&
        file_ops::statPath(file_ops::fromFsPath(top.parent_path())).device != here.device) {
      break;
    }
    top = top.parent_path();
  }
  for (const QString& name : cameraFolderNames()) {
    if (file_ops::dirExists(file_ops::fromFsPath(top / file_ops::toFsPath(name)))) {
      return true;
    }
  }
  return false;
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
