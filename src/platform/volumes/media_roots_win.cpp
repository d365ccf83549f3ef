#include "platform/volumes/media_roots.h"

#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"

#include <windows.h>

namespace corvanta {
namespace {

// The drive roots A:\ to Z:\ at which a folder exists, in drive-letter order. A letter whose test
// fails is left out. The 26 tests run one after the other in a single trip to the I/O pool.
class WindowsMediaRootLister final : public MediaRootLister {
public:
  QCoro::Task<QStringList> listMediaRoots() override {
    auto work = [] {
      QStringList roots;
      for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const QString root = QString(QChar(letter)) + QStringLiteral(":\\");
        if (file_ops::dirExists(root)) {
          roots.append(root);
        }
      }
      return roots;
    };
    co_return co_await onIoPool(work);
  }
};

}  // namespace

std::unique_ptr<MediaRootLister> makeMediaRootLister() {
  // Probing an empty card reader (or a floppy drive) would otherwise make Windows show its "No
  // disk" dialog. Turned off once for the whole process, keeping the other error-mode flags.
  static const bool criticalErrorDialogsOff = [] {
    const UINT mode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    ::SetErrorMode(mode | SEM_FAILCRITICALERRORS);
    return true;
  }();
  Q_UNUSED(criticalErrorDialogsOff);
  return std::make_unique<WindowsMediaRootLister>();
}

}  // namespace corvanta
