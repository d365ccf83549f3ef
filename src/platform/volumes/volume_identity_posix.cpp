#include "platform/volumes/volume_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvanta::volumes {
namespace {

// A field of /proc/self/mountinfo: spaces, tabs, newlines and backslashes come as octal escapes.
QString unescapeMountField(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    bool ok = false;
    const int value = field[i] == '\\' ? field.mid(i + 1, 3).toInt(&ok, 8) : 0;
    if (ok && i + 3 < field.size()) {
      out.append(char(value));
      i += 3;
    } else {
      out.append(field[i]);
    }
  }
  return QString::fromUtf8(out);
}

// A name under /dev/disk/by-label: udev writes unsafe bytes as "\xNN".
QString unescapeUdevName(const QString& name) {
  QByteArray in = name.toUtf8();
  QByteArray out;
  for (qsizetype i = 0; i < in.size(); ++i) {
    bool ok = false;
    if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
      const int value = in.mid(i + 2, 2).toInt(&ok, 16);
      if (ok) {
        out.append(char(value));
        i += 3;
        continue;
      }
    }
    out.append(in[i]);
  }
  return QString::fromUtf8(out);
}

struct Mount {
  QString root;
  QString device;  // the mount's source: a device node for a disk, else a name ("tmpfs")
};

// The mount whose point is the longest prefix of `path` (an absolute, clean path).
Mount mountHolding(const QString& path) {
  Mount best{QStringLiteral("/"), {}};
  QFile table(QStringLiteral("/proc/self/mountinfo"));
  if (!table.open(QIODevice::ReadOnly)) {
    return best;
  }
  qsizetype bestLength = -1;
  const QList<QByteArray> lines = table.readAll().split('\n');
  for (const QByteArray& line : lines) {
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype dash = fields.indexOf("-");
    if (fields.size() < 5 || dash < 0 || dash + 2 >= fields.size()) {
      continue;
    }
    const QString point = unescapeMountField(fields[4]);
    const bool holds =
        point == QStringLiteral("/") || path == point || path.startsWith(point + QLatin1Char('/'));
    // A later mount over the same point hides the earlier one, so ties go to the later line.
    if (holds && point.size() >= bestLength) {
      bestLength = point.size();
      best = {point, unescapeMountField(fields[dash + 2])};
    }
  }
  return best;
}

// The name of the link under `folder` that points at `device`, decoded; empty when none does.
QString linkNameFor(const QString& folder, const QString& device) {
  if (!device.startsWith(QStringLiteral("/dev/"))) {
    return {};
  }
  const QString target = QFileInfo(device).canonicalFilePath();
  if (target.isEmpty()) {
    return {};
  }
  const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files);
  for (const QFileInfo& link : links) {
    if (link.canonicalFilePath() == target) {
      return unescapeUdevName(link.fileName());
    }
  }
  return {};
}

QString cleanAbsolute(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

}  // namespace

VolumeIdentity identityOf(const QString& path) {
  const QString absolute = cleanAbsolute(path);
  const Mount mount = mountHolding(absolute);
  VolumeIdentity identity;
  identity.root = mount.root;
  identity.base = path;
  identity.baseOnVolume = placeOnVolume(mount.root, absolute);
  identity.label = linkNameFor(QStringLiteral("/dev/disk/by-label"), mount.device);
  const QString uuid = linkNameFor(QStringLiteral("/dev/disk/by-uuid"), mount.device);
  if (!uuid.isEmpty()) {
    identity.id = QStringLiteral("uuid:") + uuid;
    return identity;
  }
  identity.id = idWithoutSerial(identity.root, identity.label);
  return identity;
}

QString volumeName(const QString& path) {
  const Mount mount = mountHolding(QDir::cleanPath(QDir(path).absolutePath()));
  const QString label = linkNameFor(QStringLiteral("/dev/disk/by-label"), mount.device);
  return label.isEmpty() ? QFileInfo(mount.root).fileName() : label;
}

bool isRemovableBlockDevice(const QString& device, const QString& sysfs) {
  const QString node = QFileInfo(device).canonicalFilePath();
  const QString name = QFileInfo(node).fileName();
  if (!device.startsWith(u'/') || name.isEmpty()) {
    return false;
  }
  // A card slot's disks are removable whatever their flag says (an SD slot reports 0).
  if (name.startsWith(QStringLiteral("mmcblk")) || name.startsWith(QStringLiteral("mspblk"))) {
    return true;
  }
  // /sys/class/block/<name> links to the device's place in the tree of buses; a partition's
  // folder lies in its disk's.
  QString disk = QFileInfo(sysfs + QStringLiteral("/class/block/") + name).canonicalFilePath();
  if (disk.isEmpty()) {
    return false;
  }
  if (QFileInfo::exists(disk + QStringLiteral("/partition"))) {
    disk = QFileInfo(disk).path();
  }
  QFile flag(disk + QStringLiteral("/removable"));
  if (flag.open(QIODevice::ReadOnly) && flag.readAll().trimmed() == "1") {
    return true;
  }
  // A disk on USB or FireWire (a card reader, a stick, an external drive) counts as removable
  // even where it says its medium is fixed.
  const QString tree = QFileInfo(sysfs).canonicalFilePath();
  const QStringList steps = disk.mid(tree.size()).split(u'/', Qt::SkipEmptyParts);
  for (const QString& step : steps) {
    if (step.startsWith(QStringLiteral("usb")) || step.startsWith(QStringLiteral("fw"))) {
      return true;
    }
  }
  return false;
}

bool isOnRemovableDrive(const QString& root) {
  const QString clean = QDir::cleanPath(root);
  const Mount mount = mountHolding(clean);
  // Only a mount point of its own: a folder on the system's disk is none, whatever its path.
  return mount.root == clean && isRemovableBlockDevice(mount.device);
}

}  // namespace corvanta::volumes
