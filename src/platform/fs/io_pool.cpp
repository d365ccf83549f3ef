#include "platform/fs/io_pool.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace corvanta {

QThreadPool& ioPool() {
  // A few threads: the engine awaits its steps one at a time, and the data files and the card
  // watcher need a thread of their own now and then.
  static QThreadPool pool;
  static const bool configured = [] {
    pool.setMaxThreadCount(4);
    return true;
  }();
  Q_UNUSED(configured);
  return pool;
}

namespace detail {

void resumeOnEventLoop(std::coroutine_handle<> handle) {
  // A queued call on the application object runs on the thread of the event loop.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

}  // namespace detail
}  // namespace corvanta
