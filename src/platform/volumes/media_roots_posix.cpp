#include "platform/volumes/media_roots.h"

#include "platform/fs/io_pool.h"

#include <QStorageInfo>

namespace corvanta {
namespace {

// The mount points of the mounted volumes that are valid and ready, sorted. Qt leaves out the
// pseudo file systems (/proc, /sys, /dev and the like), so what remains are the real volumes,
// among them any camera card the system has mounted.
class PosixMediaRootLister final : public MediaRootLister {
public:
  QCoro::Task<QStringList> listMediaRoots() override {
    auto work = [] {
      QStringList roots;
      const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
      for (const QStorageInfo& volume : volumes) {
        if (volume.isValid() && volume.isReady()) {
          roots.append(volume.rootPath());
        }
      }
      roots.sort();
      roots.removeDuplicates();  // a folder mounted over twice is one root
      return roots;
    };
    co_return co_await onIoPool(work);
  }
};

}  // namespace

std::unique_ptr<MediaRootLister> makeMediaRootLister() {
  return std::make_unique<PosixMediaRootLister>();
}

}  // namespace corvanta
