#include "platform/volumes/volume_identity.h"

#include <QDir>
#include <QStorageInfo>

namespace corvanta::volumes {

QString pathOnVolume(const VolumeIdentity& volume, const QString& path) {
  QString below;
  const QString& base = volume.base;
  if (path.size() > base.size() && path.startsWith(base) &&
      (path[base.size()] == u'/' || path[base.size()] == QDir::separator())) {
    // A file listed under the base, as the import's listing names them: no path arithmetic.
    below = QDir::fromNativeSeparators(path.mid(base.size() + 1));
  } else if (path != base) {
    // Both made absolute the same way: a relative file name would be taken as under the base.
    const QString absolute = QDir::current().absoluteFilePath(path);
    below = QDir::fromNativeSeparators(QDir(base).relativeFilePath(absolute));
  }
  if (below == QStringLiteral(".")) {
    below.clear();
  }
  if (volume.baseOnVolume.isEmpty() || below.isEmpty()) {
    return volume.baseOnVolume + below;
  }
  return volume.baseOnVolume + QLatin1Char('/') + below;
}

QString idWithoutSerial(const QString& root, const QString& label) {
  const qint64 size = QStorageInfo(root).bytesTotal();
  return label.isEmpty() ? QStringLiteral("mount:%1:%2").arg(root).arg(size)
                         : QStringLiteral("label:%1:%2").arg(label).arg(size);
}

QString placeOnVolume(const QString& root, const QString& absolutePath) {
  const QString relative = QDir::fromNativeSeparators(QDir(root).relativeFilePath(absolutePath));
  return relative == QStringLiteral(".") ? QString() : relative;
}

}  // namespace corvanta::volumes
