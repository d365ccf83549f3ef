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
};

// The lister of the platform the program runs on. On Windows the first call also turns off the
// system's critical-error dialogs for the process, so that probing an empty drive shows none.
std::unique_ptr<MediaRootLister> makeMediaRootLister();

}  // namespace corvanta
