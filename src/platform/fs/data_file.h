#pragma once

#include "platform/clock.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvanta {

// One of the application's JSON data files: read whole, and rewritten whole through a temporary
// file and a rename. Writes are serialized and coalesced: while one write runs, only the latest of
// the contents handed in meanwhile is written after it, so the file always ends with the state of
// the latest save and is never torn. A file that its owner could not read or decode is moved
// aside ("<name>.unreadable-<yyyyMMdd-HHmmss>") before the next write replaces it; a file that
// cannot be moved never stops the write.
class DataFile final {
public:
  explicit DataFile(QString path, const Clock& clock = Clock::system());

  const QString& path() const { return m_state->path; }

  // The file's bytes; none when no file exists. Throws FileError when it exists but cannot be read.
  QCoro::Task<std::optional<QByteArray>> read() const;

  // Keeps the present file, renamed, before the next write replaces it.
  void preserveBeforeNextWrite();

  // Writes the content (creating the folder first). Returns false when the write failed; the file
  // then holds its previous content. While another write runs, this returns at once and the
  // running writer writes this content (unless a later one replaces it) when it is done.
  QCoro::Task<bool> write(const QByteArray& content);

private:
  struct State {
    QString path;
    const Clock* clock;
    std::optional<QByteArray> pending;
    bool writing = false;
    bool preserve = false;
    bool lastWriteOk = true;
  };
  std::shared_ptr<State> m_state;
};

}  // namespace corvanta
