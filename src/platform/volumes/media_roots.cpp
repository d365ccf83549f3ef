/*
 * Keeps the roots that volumes::isOnRemovableDrive accepts, in their given order, testing them one
 * after another in a single I/O pool task.
 */
#include "platform/volumes/media_roots.h"

#include "platform/fs/io_pool.h"
#include "platform/volumes/volume_identity.h"

namespace corvanta {

QCoro::Task<QStringList> MediaRootLister::removableRoots(const QStringList& rootsArg) {
  auto work = [roots = rootsArg] {
    QStringList removable;
    for (const QString& root : roots) {
      if (volumes::isOnRemovableDrive(root)) {
        removable.append(root);
      }
    }
    return removable;
  };
  co_return co_await onIoPool(work);
}

}  // namespace corvanta
