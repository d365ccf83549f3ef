/*
 * Moves blocking file_ops calls off the event loop: a coroutine packs the call into a lambda,
 * hands it to onIoPool and awaits the outcome. The lambdas capture by value, since a path or
 * content passed by reference may be gone by the time a pool thread runs them. AsyncFileLister and
 * AsyncFile keep their FileLister and FileHandle in shared pointers that the lambdas copy, so the
 * work on the pool does not depend on the wrapper object staying alive.
 */
#include "platform/fs/async_fs.h"

#include "platform/fs/io_pool.h"

namespace corvanta::async_fs {

QCoro::Task<file_ops::FileStat> stat(const QString& path) {
  auto work = [path] { return file_ops::statPath(path); };
  co_return co_await onIoPool(work);
}

QCoro::Task<bool> fileExists(const QString& path) {
  auto work = [path] { return file_ops::fileExists(path); };
  co_return co_await onIoPool(work);
}

QCoro::Task<bool> dirExists(const QString& path) {
  auto work = [path] { return file_ops::dirExists(path); };
  co_return co_await onIoPool(work);
}

QCoro::Task<qint64> fileLength(const QString& path) {
  auto work = [path] { return file_ops::fileLength(path); };
  co_return co_await onIoPool(work);
}

QCoro::Task<qint64> modifiedTimeUs(const QString& path) {
  auto work = [path] { return file_ops::modifiedTimeUs(path); };
  co_return co_await onIoPool(work);
}

QCoro::Task<void> setModifiedTimeUs(const QString& path, qint64 modifiedUs) {
  auto work = [path, modifiedUs] { file_ops::setModifiedTimeUs(path, modifiedUs); };
  co_await onIoPool(work);
}

QCoro::Task<void> makeDirs(const QString& path) {
  auto work = [path] { file_ops::makeDirs(path); };
  co_await onIoPool(work);
}

QCoro::Task<bool> sameFile(const QString& a, const QString& b) {
  auto work = [a, b] { return file_ops::sameFile(a, b); };
  co_return co_await onIoPool(work);
}

QCoro::Task<QByteArray> readWholeFile(const QString& path) {
  auto work = [path] { return file_ops::readWholeFile(path); };
  co_return co_await onIoPool(work);
}

QCoro::Task<void> replaceFileAtomically(const QString& path, const QByteArray& content) {
  auto work = [path, content] { file_ops::replaceFileAtomically(path, content); };
  co_await onIoPool(work);
}

QCoro::Task<QString> sha256OfFile(const QString& path) {
  auto work = [path] { return file_ops::sha256OfFile(path); };
  co_return co_await onIoPool(work);
}

QCoro::Task<QStringList> listFiles(const QString& root) {
  // The whole walk is a single trip to the pool. With no practical limit on the batch,
  // FileLister::next stops only when its stack is empty and then returns false, so the loop needs
  // no body.
  auto work = [root] {
    file_ops::FileLister lister(root);
    QStringList files;
    while (lister.next(files, std::numeric_limits<qsizetype>::max())) {
    }
    return files;
  };
  co_return co_await onIoPool(work);
}

AsyncFileLister::AsyncFileLister(QString root) : m_root(std::move(root)) {}

QCoro::Task<QStringList> AsyncFileLister::next(qsizetype maxCount) {
  if (m_done) {
    co_return QStringList();
  }
  auto lister = m_lister;
  const QString root = m_root;
  // Opening the lister reads the root folder, so it happens here on the pool, at the first call.
  // The lambda fills in its own copy of the pointer, hence `mutable` and the lister in the
  // returned tuple.
  auto work = [lister, root, maxCount]() mutable {
    if (!lister) {
      lister = std::make_shared<file_ops::FileLister>(root);
    }
    QStringList batch;
    const bool more = lister->next(batch, maxCount);
    return std::make_tuple(lister, batch, more);
  };
  auto [opened, batch, more] = co_await onIoPool(work);
  // Kept for the next call, which goes on where this one stopped. Calls must therefore not
  // overlap: await one before starting another.
  m_lister = opened;
  // `maxCount` must be at least 1; with 0 the batch is empty although the listing is not done.
  m_done = !more;
  co_return batch;
}

QCoro::Task<AsyncFile> AsyncFile::open(const QString& path, Mode mode) {
  auto work = [path, mode] { return std::make_shared<file_ops::FileHandle>(path, mode); };
  co_return AsyncFile(co_await onIoPool(work));
}

QCoro::Task<qint64> AsyncFile::read(const std::shared_ptr<QByteArray>& buffer) {
  // Holding the buffer's shared pointer keeps the bytes alive until the read ends. The buffer is
  // not shrunk, so only the returned number of bytes is new.
  auto work = [handle = m_handle, buffer] { return handle->read(buffer->data(), buffer->size()); };
  co_return co_await onIoPool(work);
}

QCoro::Task<void> AsyncFile::write(const std::shared_ptr<const QByteArray>& buffer, qint64 count) {
  auto work = [handle = m_handle, buffer, count] { handle->write(buffer->constData(), count); };
  co_await onIoPool(work);
}

QCoro::Task<void> AsyncFile::seek(qint64 offset) {
  auto work = [handle = m_handle, offset] { handle->seek(offset); };
  co_await onIoPool(work);
}

QCoro::Task<void> AsyncFile::syncToDevice() {
  auto work = [handle = m_handle] { handle->syncToDevice(); };
  co_await onIoPool(work);
}

QCoro::Task<void> AsyncFile::close() {
  // Copies of an AsyncFile share one handle, so this closes the file for all of them.
  auto work = [handle = m_handle] { handle->close(); };
  co_await onIoPool(work);
}

}  // namespace corvanta::async_fs
