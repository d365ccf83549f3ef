#pragma once

#include "platform/file_ops.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace corvanta {

// The blocking side of one file's copy, run a chunk at a time on the I/O pool: the first step
// opens both files (the target truncated, or appended to from `offset`), every step moves up to
// one buffer, and the step that meets the end of the source closes both files and gives the
// target the source's modification time where the system allows it. Any failure closes both
// files before it is passed on.
class ChunkedCopy final {
public:
  static constexpr qint64 bufferSize = 1 << 20;

  ChunkedCopy(QString source, QString target, qint64 offset);
  ~ChunkedCopy();
  ChunkedCopy(const ChunkedCopy&) = delete;
  ChunkedCopy& operator=(const ChunkedCopy&) = delete;

  // Copies the next chunk; returns its size.
  qint64 step();
  // Whether the source has been copied to its end (the files are then closed).
  bool isComplete() const { return m_complete; }
  // Once complete: why the target could not be given the source's modification time (empty when
  // it was), and which file the target is (fileops::fileIdentity).
  const QString& timeError() const { return m_timeError; }
  const QString& targetIdentity() const { return m_targetIdentity; }
  // Closes both files of a copy that stops early, keeping what was written; a close error is
  // passed on.
  void close();

private:
  void closeFiles();
  void closeQuietly();
  void keepSourceTime();

  QString m_source;
  QString m_target;
  qint64 m_offset;
  QByteArray m_buffer;  // one per file, reused for every chunk
  std::unique_ptr<fileops::FileHandle> m_in;
  std::unique_ptr<fileops::FileHandle> m_out;
  bool m_complete = false;
  QString m_timeError;
  QString m_targetIdentity;
};

}  // namespace corvanta
