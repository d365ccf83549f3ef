#pragma once

#include "services/transfer/chunked_copy.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace corvanta {

// The blocking side of verifying the copies of several files together, run on the I/O pool a
// stretch at a time. The first stretch flushes every copy to its device at once (one flush of each
// file system, file_ops::flushToDevice), instead of a flush, and the wait for the device, for
// every file, hashing the first sources meanwhile; then file after file, its source is hashed and
// each of its copies is read back from the device past the cache and compared with it; small files
// a few at once, whose reads wait on the device's latency rather than on its throughput. A batch is
// made of copies that were complete when it was made, so that every copy is read back after a flush
// that came after its last byte.
class VerifyBatch final {
public:
  struct File {
    QString source;
    QStringList copies;
    qint64 size = 0;  // the source's, as measured
  };
  // What became of one file: the digest the source and every copy have; else the copy whose length
  // or bytes differ from the source's; else what could not be read, and where (`failedCopy`: the
  // copy's index, -1 for the source).
  struct Outcome {
    std::optional<QString> digest;
    qsizetype differing = -1;
    bool lengthDiffers = false;
    std::exception_ptr error;
    qsizetype failedCopy = -1;
  };

  explicit VerifyBatch(QList<File> files) : m_files(std::move(files)) {}

  // Flushes the copies at the first call, then verifies files until every one is done or the
  // budget is exhausted: at least one unless a stop is asked for. Returns whether every file is
  // done. A flush that fails throws, and the next call tries again.
  bool verifySome(const ChunkedCopy::Budget& budget);
  qsizetype size() const { return m_files.size(); }
  // The files verified so far, in the batch's order.
  const QList<Outcome>& outcomes() const { return m_outcomes; }

  // Verifies one file whose copies are flushed; the source's digest when it is known already.
  static Outcome verify(const File& file, const QString& sourceDigest = QString());

private:
  // Flushes every copy to its device, and meanwhile hashes the first files' sources.
  void flushHashingSources(const ChunkedCopy::Budget& budget);

  QList<File> m_files;
  QList<Outcome> m_outcomes;
  QList<QString> m_sourceDigests;  // of the first files, hashed during the flush (empty: failed)
  bool m_flushed = false;
};

}  // namespace corvanta
