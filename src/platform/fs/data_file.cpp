#include "platform/fs/data_file.h"

#include "platform/fs/file_error.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"

#include <QDebug>

namespace corvanta {

namespace {

// Moves the file out of the way as `name` (`name-2`, `name-3`... when that is taken, so that no
// earlier copy is replaced). A rename needs no read of the file, so an unreadable file is kept too,
// and the replacement is a new file, not one bound to the old one's permissions. Until it is in
// place the path holds no file: a crash in between leaves the kept file, and the next start finds
// no file, as it found nothing usable before. When even the rename fails the file stays where it
// is, for the write to replace: keeping a copy must never stop a save, or nothing would be saved
// again.
void keepAside(const QString& path, const QString& name) {
  if (!file_ops::statPath(path).exists) {
    return;
  }
  try {
    file_ops::retryWhileHeldOpen([&] { file_ops::renameToFreeName(path, name); });
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not keep the unreadable file aside:" << error.what();
  }
}

}  // namespace

DataFile::DataFile(QString path, const Clock& clock)
    : m_state(std::make_shared<State>(State{std::move(path), &clock, {}, false, false, true})) {}

QCoro::Task<std::optional<QByteArray>> DataFile::read() const {
  auto work = [path = m_state->path]() -> std::optional<QByteArray> {
    if (!file_ops::statPath(path).exists) {
      return std::nullopt;
    }
    return file_ops::readWholeFile(path);
  };
  co_return co_await onIoPool(work);
}

void DataFile::preserveBeforeNextWrite() {
  m_state->preserve = true;
}

QCoro::Task<bool> DataFile::write(const QByteArray& content) {
  // The state is shared, so a write in flight outlives its DataFile safely.
  std::shared_ptr<State> state = m_state;
  state->pending = content;  // copied before the first suspension
  if (state->writing) {
    co_return true;  // the running writer picks this content up next
  }
  state->writing = true;
  while (state->pending) {
    QByteArray next = std::move(*state->pending);
    state->pending.reset();
    QString keepAs;
    if (state->preserve) {
      state->preserve = false;
      keepAs = state->path + QStringLiteral(".unreadable-") +
               state->clock->nowLocal().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    }
    auto work = [path = state->path, next, keepAs] {
      if (!keepAs.isEmpty()) {
        keepAside(path, keepAs);
      }
      file_ops::replaceFileAtomically(path, next);
    };
    try {
      co_await onIoPool(work);
      state->lastWriteOk = true;
    } catch (const std::exception& error) {
      qWarning().noquote() << "Could not write" << state->path << ":" << error.what();
      state->lastWriteOk = false;
      if (!keepAs.isEmpty()) {
        state->preserve = true;  // the unreadable file may still be there: keep it next time
      }
    }
  }
  state->writing = false;
  co_return state->lastWriteOk;
}

}  // namespace corvanta
