#include "services/transfer/verify_batch.h"

#include "platform/fs/file_ops.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <latch>
#include <vector>

namespace corvanta {

namespace {
// Small files are read back this many at once, by as many threads, in groups of at most this many
// files and bytes: the stop and the time are looked at between groups.
constexpr qsizetype readersAtOnce = 4;
constexpr qsizetype groupFiles = 32;
constexpr qint64 groupBytes = qint64(8) << 20;

// The threads that read back beside the one verifying the batch: kept between groups, with the
// chunk buffers each made at its first file.
QThreadPool& readBackPool() {
  static QThreadPool pool;
  static const bool configured = [] {
    pool.setMaxThreadCount(int(readersAtOnce - 1));
    return true;
  }();
  Q_UNUSED(configured);
  return pool;
}
}  // namespace

bool VerifyBatch::verifySome(const ChunkedCopy::Budget& budget) {
  if (budget.stopRequested()) {
    return m_outcomes.size() == m_files.size();
  }
  if (!m_flushed) {
    flushHashingSources(budget);
  }
  for (bool first = true; m_outcomes.size() < m_files.size(); first = false) {
    if (budget.stopRequested() || (!first && budget.timeUp())) {
      break;
    }
    // The next files, as many as are read together; a long file alone.
    const qsizetype from = m_outcomes.size();
    qsizetype end = from;
    for (qint64 bytes = 0; end < m_files.size() && end - from < groupFiles && bytes < groupBytes;
         ++end) {
      bytes += m_files[end].size;
    }
    std::vector<Outcome> group(std::size_t(end - from));
    std::atomic<qsizetype> next = 0;
    auto work = [&] {
      for (qsizetype k; (k = next++) < end - from;) {
        const qsizetype at = from + k;
        group[std::size_t(k)] =
            verify(m_files[at], at < m_sourceDigests.size() ? m_sourceDigests[at] : QString());
      }
    };
    const qsizetype extraReaders = std::min(end - from, readersAtOnce) - 1;
    std::latch finished(extraReaders);
    for (qsizetype k = 0; k < extraReaders; ++k) {
      readBackPool().start([&] {
        work();
        finished.count_down();
      });
    }
    work();
    finished.wait();
    for (Outcome& outcome : group) {
      m_outcomes.append(std::move(outcome));
    }
  }
  return m_outcomes.size() == m_files.size();
}

void VerifyBatch::flushHashingSources(const ChunkedCopy::Budget& budget) {
  QStringList copies;
  for (const File& file : std::as_const(m_files)) {
    copies += file.copies;
  }
  std::atomic<bool> flushed = false;
  std::exception_ptr error;
  std::latch finished(1);
  readBackPool().start([&] {
    try {
      file_ops::flushToDevice(copies);
    } catch (...) {
      error = std::current_exception();
    }
    flushed = true;
    finished.count_down();
  });
  // Meanwhile the sources, from the cache: the first files' until the flush ends.
  while (!flushed.load() && m_sourceDigests.size() < m_files.size() && !budget.stopRequested()) {
    QString digest;
    try {
      digest = file_ops::sha256OfFile(m_files[m_sourceDigests.size()].source);
    } catch (const std::exception&) {
      // Hashed again in its turn, which tells what failed.
    }
    m_sourceDigests.append(digest);
  }
  finished.wait();
  if (error) {
    std::rethrow_exception(error);
  }
  m_flushed = true;
}

VerifyBatch::Outcome VerifyBatch::verify(const File& file, const QString& sourceDigest) {
  Outcome outcome;
  qsizetype at = -1;  // where a failure comes from
  try {
    // The lengths first: a copy of another length is told apart without reading a byte.
    for (at = 0; at < file.copies.size(); ++at) {
      if (file_ops::fileLength(file.copies[at]) != file_ops::fileLength(file.source)) {
        outcome.differing = at;
        outcome.lengthDiffers = true;
        return outcome;
      }
    }
    at = -1;
    const QString digest =
        sourceDigest.isEmpty() ? file_ops::sha256OfFile(file.source) : sourceDigest;
    for (at = 0; at < file.copies.size(); ++at) {
      if (file_ops::sha256OfFlushedFile(file.copies[at]) != digest) {
        outcome.differing = at;
        return outcome;
      }
    }
    outcome.digest = digest;
  } catch (...) {
    outcome.error = std::current_exception();
    outcome.failedCopy = at;
  }
  return outcome;
}

}  // namespace corvanta
