#include "platform/volumes/volume_identity.h"

#include <QDir>
#include <QStorageInfo>

namespace corvanta::volumes {

QString pathOnVolume(const VolumeIdentity& volume, const QString& path) {
  // Both made absolute the same way: a relative file name would be taken as under the base.
  const QString absolute = QDir::current().absoluteFilePath(path);
  QString below = QDir::fromNativeSeparators(QDir(volume.base).relativeFilePath(absolute));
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
