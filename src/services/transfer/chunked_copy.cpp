#include "services/transfer/chunked_copy.h"

#include "platform/crypto/crypto.h"
#include "platform/fs/file_error.h"
#include "services/transfer/fan_out_copy.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#ifdef CORVANTA_MANIFESTS
#include "platform/crypto/xxh64.h"
#endif

namespace corvanta {

using file_ops::FileHandle;

namespace {
// A source that ends before the length it had when it was opened: no target can become its copy.
[[noreturn]] void throwSourceBecameShorter(const QString& source) {
  throw FileError(QStringLiteral("Read"), source,
                  QStringLiteral("the file became shorter while it was copied"));
}
}  // namespace

struct ChunkedCopy::Digests {
#ifdef CORVANTA_MANIFESTS
  crypto::Xxh64 xxh64;
#endif
  std::unique_ptr<crypto::Sha256> sha256;
  qint64 at = 0;  // the source's bytes before this are hashed
  std::optional<SourceDigests> result;
};

ChunkedCopy::ChunkedCopy(QString source, QString target, qint64 offset, bool verifyFollows)
    : ChunkedCopy(std::move(source), QList<Target>{{std::move(target), offset}}, verifyFollows) {}

ChunkedCopy::ChunkedCopy(QString source, QList<Target> targets, bool verifyFollows)
    : m_source(std::move(source)), m_verifyFollows(verifyFollows) {
  Q_ASSERT(!targets.isEmpty());
  for (Target& target : targets) {
    const qint64 offset = std::max<qint64>(target.offset, 0);
    m_targets.push_back({std::move(target.path), offset, {}, {}, offset});
    m_targets.back().fresh = target.fresh && offset == 0;
  }
  m_start =
      std::min_element(m_targets.cbegin(), m_targets.cend(), [](const auto& a, const auto& b) {
        return a.offset < b.offset;
      })->offset;
  m_position = m_start;
}

ChunkedCopy::~ChunkedCopy() {
  closeQuietly();
}

void ChunkedCopy::digestSource([[maybe_unused]] bool sha256) {
#ifdef CORVANTA_MANIFESTS
  m_digests = std::make_unique<Digests>();
  if (sha256) {
    m_digests->sha256 = file_ops::startSha256(m_source);
  }
#endif
}

std::optional<ChunkedCopy::SourceDigests> ChunkedCopy::sourceDigests() const {
  return m_digests ? m_digests->result : std::nullopt;
}

void ChunkedCopy::digest(qint64 from, const char* data, qint64 count) {
  if (!m_digests || from != m_digests->at || count <= 0) {
    return;
  }
#ifdef CORVANTA_MANIFESTS
  m_digests->xxh64.add(data, count);
#endif
  if (m_digests->sha256) {
    m_digests->sha256->add(data, count);
  }
  m_digests->at += count;
}

template <typename Work>
auto ChunkedCopy::onTarget(qsizetype index, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    if (!m_failedTarget) {
      m_failedTarget = index;
    }
    throw;
  }
}

qint64 ChunkedCopy::copySome(const Budget& budget) {
  qint64 moved = 0;
  // Closed early or failed: the files are never opened a second time, which would truncate a
  // target.
  for (bool first = true; !m_complete && !m_ended; first = false) {
    if (budget.stopRequested() || (!first && budget.timeUp())) {
      break;
    }
    moved += step(budget);
  }
  return moved;
}

qint64 ChunkedCopy::step(const Budget& budget) {
  try {
    if (!m_in) {
      open();
    }
    // All targets at once where they hold the same bytes and much is left; a chunk to the
    // lagging one otherwise, and the last bytes a chunk at a time.
    qint64 count = canFanOut() ? fanOut(budget) : 0;
    if (count == 0) {
      count = moveChunk();
    }
    if (m_position >= m_sourceSize || count == 0) {
      finish();
    }
    return count;
  } catch (...) {
    m_ended = true;
    countWrittenAfterFailure();
    closeQuietly();
    throw;
  }
}

void ChunkedCopy::countWrittenAfterFailure() {
  for (OpenTarget& target : m_targets) {
    if (target.file) {
      try {
        target.written = std::max<qint64>(target.file->stat().size - target.offset, 0);
      } catch (const std::exception&) {
        // The count of the writes that succeeded stands.
      }
    }
  }
}

void ChunkedCopy::open() {
  m_in = std::make_unique<FileHandle>(m_source, FileHandle::Mode::read);
  if (m_digests) {
    for (OpenTarget& target : m_targets) {
      target.inSystem = false;  // the bytes pass through the buffer, to be hashed
    }
    // What the targets hold already is hashed first.
    char* const buffer = file_ops::chunkBuffer();
    while (m_digests->at < m_start) {
      const qint64 count = m_in->readFully(buffer, std::min(chunkSize, m_start - m_digests->at));
      if (count <= 0) {
        throwSourceBecameShorter(m_source);
      }
      digest(m_digests->at, buffer, count);
    }
  }
  for (qsizetype k = 0; k < qsizetype(m_targets.size()); ++k) {
    OpenTarget& target = m_targets[size_t(k)];
    onTarget(k, [&] {
      const FileHandle::Mode mode = target.offset > 0 ? FileHandle::Mode::append
                                    : target.fresh    ? FileHandle::Mode::create
                                                      : FileHandle::Mode::truncate;
      target.file = std::make_unique<FileHandle>(target.path, mode);
    });
  }
  // The end is where the source ended when it was opened.
  m_sourceSize = m_in->stat().size;
  m_position = m_inAt = m_start;
  if (m_start > 0) {
    m_in->seek(m_start);
  }
  if (m_sourceSize - m_start > chunkSize) {  // one chunk is one read: nothing to ask ahead
    m_in->adviseSequential();
  }
}

void ChunkedCopy::seekSource(qint64 position) {
  if (m_inAt != position) {
    m_in->seek(position);
    m_inAt = position;
  }
}

qint64 ChunkedCopy::moveChunk() {
  const qint64 from = m_position;
  qint64 want = std::min(chunkSize, m_sourceSize - from);
  for (const OpenTarget& target : m_targets) {
    if (target.position > from) {
      want = std::min(want, target.position - from);  // a target joins at its own position
    }
  }
  if (want <= 0) {
    return 0;
  }
  // The chunk goes to each target in turn: inside the operating system where it can, whose second
  // reading finds the source's pages in the cache; through the buffer otherwise, read once for
  // every target written that way.
  std::optional<qint64> length;  // the chunk's length: `want`, or less where the source ends early
  char* const buffer = file_ops::chunkBuffer();
  qint64 bufferFrom = -1;
  qint64 buffered = 0;
  for (qsizetype k = 0; k < qsizetype(m_targets.size()); ++k) {
    OpenTarget& target = m_targets[size_t(k)];
    if (target.position > from) {
      continue;
    }
    const qint64 needed = length.value_or(want);
    qint64 done = 0;
    if (target.inSystem) {
      seekSource(from);
      while (done < needed) {
        const std::optional<qint64> moved =
            FileHandle::copyInSystem(*m_in, *target.file, needed - done);
        // Refused, or (as some file systems do) nothing moved before the end: this target is read
        // and written from here on.
        if (!moved || *moved <= 0) {
          target.inSystem = false;
          break;
        }
        done += *moved;
        m_inAt += *moved;
        target.written += *moved;
      }
    }
    if (done < needed) {
      if (bufferFrom != from + done || buffered < needed - done) {
        seekSource(from + done);
        buffered = m_in->readFully(buffer, needed - done);  // a short read is the end
        bufferFrom = from + done;
        m_inAt += buffered;
        digest(bufferFrom, buffer, buffered);
      }
      const qint64 count = std::min(buffered, needed - done);
      onTarget(k, [&] { target.file->write(buffer, count); });
      done += count;
      target.written += count;
    }
    if (!length) {
      length = done;
    }
    if (done < want) {
      throwSourceBecameShorter(m_source);
    }
  }
  for (OpenTarget& target : m_targets) {
    if (target.position == from) {
      target.position += length.value_or(0);
    }
  }
  m_position = from + length.value_or(0);
  return length.value_or(0);
}

bool ChunkedCopy::canFanOut() const {
  return m_targets.size() >= 2 && !m_digests &&
         std::all_of(m_targets.cbegin(), m_targets.cend(),
                     [this](const OpenTarget& target) { return target.position == m_position; }) &&
         m_sourceSize - m_position > FanOutCopy::chunkSize;
}

qint64 ChunkedCopy::fanOut(const Budget& budget) {
  std::vector<FileHandle*> files;
  for (const OpenTarget& target : m_targets) {
    files.push_back(target.file.get());
  }
  const qint64 start = m_position;
  // The source past the cache unless a verification reads it again right after.
  const FanOutStretch stretch =
      FanOutCopy::copy(*m_in, start, m_sourceSize, files, !m_verifyFollows,
                       [&budget] { return budget.exhausted(); });
  m_inAt = -1;  // somewhere after what was read: the next reading seeks
  for (std::size_t k = 0; k < m_targets.size(); ++k) {
    m_targets[k].written += stretch.written[k];
    m_targets[k].position = start + stretch.written[k];
  }
  m_position = start + stretch.moved;
  if (stretch.error) {
    if (stretch.failedTarget) {
      onTarget(qsizetype(*stretch.failedTarget), [&] { std::rethrow_exception(stretch.error); });
    }
    std::rethrow_exception(stretch.error);
  }
  if (stretch.sourceEnded) {
    throwSourceBecameShorter(m_source);
  }
  return stretch.moved;
}

void ChunkedCopy::finish() {
  // The time of the source as it is now, after its last byte was copied.
  std::optional<qint64> sourceTime;
  QString sourceTimeError;
  try {
    sourceTime = m_in->stat().modifiedUs;
  } catch (const std::exception& error) {
    sourceTimeError = QString::fromUtf8(error.what());
  }
  for (qsizetype k = 0; k < qsizetype(m_targets.size()); ++k) {
    OpenTarget& target = m_targets[size_t(k)];
    onTarget(k, [&] {
      const std::optional<qint64> wanted =
          sourceTime ? keepSourceTime(target, *sourceTime) : std::nullopt;
      const file_ops::FileStat written = target.file->stat();
      target.identity = file_ops::fileIdentity(target.path, written);
      // Some file systems say yes and keep a time of their own: the look at the target tells,
      // within the coarsest step any file system keeps times in.
      if (wanted && std::abs(written.modifiedUs - *wanted) >= 2'000'000 && m_timeError.isEmpty()) {
        m_timeError = QStringLiteral("the file system kept a time of its own");
      }
      if (m_verifyFollows) {
        target.file->startWriteBack();
      }
    });
  }
  if (!sourceTime && m_timeError.isEmpty()) {
    m_timeError = sourceTimeError;
  }
  closeFiles(true);
  m_complete = true;
  if (m_digests) {
    SourceDigests digests;
#ifdef CORVANTA_MANIFESTS
    digests.xxh64 = crypto::Xxh64::hex(m_digests->xxh64.value());
#endif
    if (m_digests->sha256) {
      digests.sha256 = QString::fromLatin1(m_digests->sha256->finish().toHex());
    }
    m_digests->result = digests;
  }
}

std::optional<qint64> ChunkedCopy::keepSourceTime(OpenTarget& target, qint64 modifiedUs) {
  // Best effort: the copy is complete either way. A file owned by another user (a share, a card
  // mounted for another uid) or a file system without settable times refuses it.
  try {
    target.file->setModifiedTimeUs(modifiedUs);
    return modifiedUs;
  } catch (const std::exception& error) {
    if (m_timeError.isEmpty()) {
      m_timeError = QString::fromUtf8(error.what());
    }
    return std::nullopt;
  }
}

void ChunkedCopy::close() {
  m_ended = true;
  closeFiles(true);
}

void ChunkedCopy::closeFiles(bool markFailure) {
  // The source first, then the targets; the first error is the one passed on.
  std::exception_ptr error;
  std::optional<qsizetype> failed;
  auto closeOne = [&](std::unique_ptr<FileHandle>& handle, std::optional<qsizetype> index) {
    if (!handle) {
      return;
    }
    try {
      handle->close();
    } catch (...) {
      if (!error) {
        error = std::current_exception();
        failed = index;
      }
    }
    handle.reset();
  };
  closeOne(m_in, std::nullopt);
  for (qsizetype k = 0; k < qsizetype(m_targets.size()); ++k) {
    closeOne(m_targets[size_t(k)].file, k);
  }
  if (error) {
    if (markFailure && !m_failedTarget) {
      m_failedTarget = failed;
    }
    std::rethrow_exception(error);
  }
}

void ChunkedCopy::closeQuietly() {
  try {
    closeFiles(false);
  } catch (...) {
  }
}

}  // namespace corvanta
