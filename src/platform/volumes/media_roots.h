#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvanta {

// Lists the root folders under which removable media show up: the drive roots A:\ to Z:\ that
// exist on Windows, the mount points of the mounted volumes elsewhere. The card watcher polls it.
class MediaRootLister {
public:
  virtual ~MediaRootLister() = default;

  // The roots present now, in a stable order (drive-letter order, or sorted mount points). The
  // blocking work runs on the I/O pool, since a slow drive can take seconds to answer. Throws when
  // the roots cannot be listed at all.
  virtual QCoro::Task<QStringList> listMediaRoots() = 0;

  // Of `roots`, in their order, those the system names removable media: a drive of the kind
  // Windows calls removable; elsewhere a volume whose disk takes removable media or hangs on USB,
  // FireWire or a card slot. An internal disk, a network share or a folder mounted over another
  // is none, wherever it is mounted. On the I/O pool; a root that cannot be told is left out.
  virtual QCoro::Task<QStringList> removableRoots(const QStringList& roots);
};

// The lister of the platform the program runs on. On Windows the first call also turns off the
// system's critical-error dialogs for the process, so that probing an empty drive shows none.
std::unique_ptr<MediaRootLister> makeMediaRootLister();

}  // namespace corvanta
