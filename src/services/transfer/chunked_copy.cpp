#include "services/transfer/chunked_copy.h"

#include <algorithm>
#include <cstdlib>

namespace corvanta {

using file_ops::FileHandle;

ChunkedCopy::ChunkedCopy(QString source, QString target, qint64 offset, bool writeBackEarly)
    : m_source(std::move(source)),
      m_target(std::move(target)),
      m_offset(std::max<qint64>(offset, 0)),
      m_writeBackEarly(writeBackEarly),
      m_position(m_offset) {}

ChunkedCopy::~ChunkedCopy() {
  closeQuietly();
}

qint64 ChunkedCopy::copySome(const Budget& budget) {
  qint64 moved = 0;
  // Closed early or failed: the files are never opened a second time, which would truncate the
  // target.
  for (bool first = true; !m_complete && !m_ended; first = false) {
    if (budget.stopRequested() || (!first && budget.timeUp())) {
      break;
    }
    moved += step();
  }
  return moved;
}

qint64 ChunkedCopy::step() {
  try {
    if (!m_in) {
      open();
    }
    const qint64 count = moveChunk();
    if (m_position >= m_sourceSize || count == 0) {
      finish();
    }
    return count;
  } catch (...) {
    m_ended = true;
    closeQuietly();
    throw;
  }
}

void ChunkedCopy::open() {
  m_in = std::make_unique<FileHandle>(m_source, FileHandle::Mode::read);
  m_out = std::make_unique<FileHandle>(
      m_target, m_offset > 0 ? FileHandle::Mode::append : FileHandle::Mode::truncate);
  // The end is where the source ended when it was opened.
  m_sourceSize = m_in->stat().size;
  m_position = m_offset;
  if (m_offset > 0) {
    m_in->seek(m_offset);
  }
  if (m_sourceSize - m_offset > chunkSize) {  // one chunk is one read: nothing to ask ahead
    m_in->adviseSequential();
  }
}

qint64 ChunkedCopy::moveChunk() {
  const qint64 want = std::min(chunkSize, m_sourceSize - m_position);
  if (want <= 0) {
    return 0;
  }
  if (m_inSystem) {
    const std::optional<qint64> moved = FileHandle::copyInSystem(*m_in, *m_out, want);
    // Some file systems report success without moving a byte before the end: read and write
    // from here on, as where the system refuses.
    if (moved && *moved > 0) {
      m_position += *moved;
      return *moved;
    }
    m_inSystem = false;
  }
  char* const buffer = file_ops::chunkBuffer();
  // A short read is the end of the source.
  const qint64 count = m_in->readFully(buffer, want);
  m_out->write(buffer, count);
  m_position += count;
  return count;
}

void ChunkedCopy::finish() {
  const std::optional<qint64> wanted = keepSourceTime();
  const file_ops::FileStat written = m_out->stat();
  m_targetIdentity = file_ops::fileIdentity(m_target, written);
  // Some file systems say yes and keep a time of their own: the look at the target tells, within
  // the coarsest step any file system keeps times in.
  if (wanted && std::abs(written.modifiedUs - *wanted) >= 2'000'000) {
    m_timeError = QStringLiteral("the file system kept a time of its own");
  }
  if (m_writeBackEarly) {
    m_out->startWriteBack();
  }
  closeFiles();
  m_complete = true;
}

std::optional<qint64> ChunkedCopy::keepSourceTime() {
  // The time of the source as it is now, after its last byte was copied. Best effort: the copy is
  // complete either way. A file owned by another user (a share, a card mounted for another uid) or
  // a file system without settable times refuses it.
  try {
    const qint64 wanted = m_in->stat().modifiedUs;
    m_out->setModifiedTimeUs(wanted);
    return wanted;
  } catch (const std::exception& error) {
    m_timeError = QString::fromUtf8(error.what());
    return std::nullopt;
  }
}

void ChunkedCopy::close() {
  m_ended = true;
  closeFiles();
}

void ChunkedCopy::closeFiles() {
  // The source first, then the target; the first error is the one passed on.
  std::exception_ptr error;
  for (std::unique_ptr<FileHandle>* handle : {&m_in, &m_out}) {
    if (*handle) {
      try {
        (*handle)->close();
      } catch (...) {
        if (!error) {
          error = std::current_exception();
        }
      }
      handle->reset();
    }
  }
  if (error) {
    std::rethrow_exception(error);
  }
}

void ChunkedCopy::closeQuietly() {
  try {
    closeFiles();
  } catch (...) {
  }
}

}  // namespace corvanta
