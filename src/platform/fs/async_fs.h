#pragma once

#include "platform/fs/file_ops.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <limits>
#include <memory>

// The asynchronous file system: each operation runs its blocking calls on the I/O pool and is
// awaited on the event loop. Failures are FileError exceptions, rethrown in the awaiting coroutine.
// To batch several small calls into one trip to the pool, call file_ops:: inside onIoPool().
namespace corvanta::async_fs {

QCoro::Task<file_ops::FileStat> stat(const QString& path);
QCoro::Task<bool> fileExists(const QString& path);
QCoro::Task<bool> dirExists(const QString& path);
QCoro::Task<qint64> fileLength(const QString& path);
QCoro::Task<qint64> modifiedTimeUs(const QString& path);
QCoro::Task<void> setModifiedTimeUs(const QString& path, qint64 modifiedUs);
QCoro::Task<void> makeDirs(const QString& path);
QCoro::Task<bool> sameFile(const QString& a, const QString& b);
QCoro::Task<QByteArray> readWholeFile(const QString& path);
QCoro::Task<void> replaceFileAtomically(const QString& path, const QByteArray& content);
QCoro::Task<QString> sha256OfFile(const QString& path);
// Every plain file under the folder, as FileLister gives them.
QCoro::Task<QStringList> listFiles(const QString& root);

// A recursive listing taken in batches, so that the caller can look at each file (and stop) while
// the rest of a large tree is still being read.
class AsyncFileLister final {
public:
  explicit AsyncFileLister(QString root);
  // The next files; an empty list once the listing is done. Throws FileError.
  QCoro::Task<QStringList> next(qsizetype maxCount = 512);

private:
  QString m_root;
  std::shared_ptr<file_ops::FileLister> m_lister;
  bool m_done = false;
};

// An open file whose reads and writes run on the pool. Copies share it with the pool task in
// flight, so it stays valid even when the owner drops it mid-operation.
class AsyncFile final {
public:
  using Mode = file_ops::FileHandle::Mode;
  static QCoro::Task<AsyncFile> open(const QString& path, Mode mode);

  const QString& path() const { return m_handle->path(); }
  // Reads up to buffer->size() bytes at the current position; 0 at the end of the file.
  QCoro::Task<qint64> read(const std::shared_ptr<QByteArray>& buffer);
  // Writes the first `count` bytes of the buffer.
  QCoro::Task<void> write(const std::shared_ptr<const QByteArray>& buffer, qint64 count);
  QCoro::Task<void> seek(qint64 offset);
  QCoro::Task<void> syncToDevice();
  QCoro::Task<void> close();

  std::shared_ptr<file_ops::FileHandle> handle() const { return m_handle; }

private:
  explicit AsyncFile(std::shared_ptr<file_ops::FileHandle> handle) : m_handle(std::move(handle)) {}
  std::shared_ptr<file_ops::FileHandle> m_handle;
};

}  // namespace corvanta::async_fs
