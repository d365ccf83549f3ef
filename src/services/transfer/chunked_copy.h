#pragma once

#include "platform/clock.h"
#include "platform/fs/file_ops.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// The blocking side of one file's copy, run on the I/O pool a stretch of chunks at a time, to one
// target or to several at once (a main copy and its backup): each chunk of the source is read
// once and written to every target. The first chunk opens the files (each target truncated, or
// continued at its end from its own offset); every chunk moves up to 1 MiB, inside the operating
// system where it can (reading and writing through the thread's chunk buffer where it cannot),
// except that several targets with a long way to go are written together by FanOutCopy; the
// chunk that reaches the end of the source closes the files and gives each target the source's
// modification time where the system allows it. The copy ends at the source's length as it was
// opened: bytes that a growing source gains are left out, and a source that becomes shorter fails
// the copy. Any failure closes every file before it is passed on, and `failedTarget` tells which
// target it came from.
class ChunkedCopy final {
public:
  static constexpr qint64 chunkSize = file_ops::chunkBufferSize;

  // When a stretch of work on the pool gives the event loop its turn back: at once when a stop
  // (the job's cancel or pause request, set from the event loop) is asked for, which is looked at
  // before every chunk, or when `milliseconds` have passed on the clock since the stretch began.
  class Budget final {
  public:
    Budget(const std::atomic<bool>& stop, const Clock& clock, qint64 milliseconds)
        : m_stop(stop), m_clock(clock), m_end(clock.monotonicMilliseconds() + milliseconds) {}
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }
    bool timeUp() const { return m_clock.monotonicMilliseconds() >= m_end; }
    bool exhausted() const { return stopRequested() || timeUp(); }

  private:
    const std::atomic<bool>& m_stop;
    const Clock& m_clock;
    qint64 m_end;
  };

  // A file the source is copied to, and how many of the source's first bytes it already holds.
  struct Target {
    QString path;
    qint64 offset = 0;
    // The name was free when the copy was planned: the file is made new, and a file that took the
    // name since fails the copy rather than being written over.
    bool fresh = false;
  };

  // With `verifyFollows` the targets' pages start on their way to the device as soon as the copy
  // is complete (a verification flushes them anyway, and can hash the source meanwhile), and the
  // source's pages are kept in the cache for that hash.
  ChunkedCopy(QString source, QString target, qint64 offset, bool verifyFollows = false);
  // At least one target; the source is read from the lowest offset on, and each target is written
  // from its own. Several targets that hold the same bytes are written at once (FanOutCopy).
  ChunkedCopy(QString source, QList<Target> targets, bool verifyFollows = false);
  ~ChunkedCopy();
  ChunkedCopy(const ChunkedCopy&) = delete;
  ChunkedCopy& operator=(const ChunkedCopy&) = delete;

  // Copies chunks until the copy is complete or the budget is exhausted, at least one unless a
  // stop is asked for (then nothing is opened or written). Returns the bytes of the source moved.
  // Nothing happens once the copy was closed early or has failed.
  qint64 copySome(const Budget& budget);
  // Whether the source has been copied to its end (the files are then closed).
  bool isComplete() const { return m_complete; }
  // The bytes of the source this copy has moved so far, from the lowest offset (also after a
  // failure).
  qint64 copied() const { return m_position - m_start; }
  // What the copy has written to the target at `index` so far (after a failure, as the target's
  // length then told).
  qint64 writtenTo(qsizetype index) const { return m_targets[size_t(index)].written; }
  // The target a failure came from; none when it came from the source (or nothing failed).
  std::optional<qsizetype> failedTarget() const { return m_failedTarget; }
  // Once complete: why a target could not be given the source's modification time (empty when
  // every one was), and which file each target is (file_ops::fileIdentity).
  const QString& timeError() const { return m_timeError; }
  const QString& targetIdentity(qsizetype index = 0) const {
    return m_targets[size_t(index)].identity;
  }
  // Closes the files of a copy that stops early, keeping what was written; a close error is
  // passed on. The copy does not go on after this.
  void close();

  // The source's digests as hex, from the bytes this copy read (from the file's start: a copy
  // that continues a partial one reads the bytes before its offset once more, for them).
  struct SourceDigests {
    QString xxh64;
    QString sha256;  // empty unless asked for
  };
  // Asks for the source's digests, before the first chunk: XXH64, and SHA-256 with `sha256`. The
  // chunks then all go through the buffer (none inside the system or fanned out), where they are
  // hashed as they pass. Nothing in builds without manifests (CORVANTA_MANIFESTS).
  void digestSource(bool sha256);
  // Once complete, when asked for.
  std::optional<SourceDigests> sourceDigests() const;

private:
  struct OpenTarget {
    QString path;
    qint64 offset = 0;
    std::unique_ptr<file_ops::FileHandle> file;
    QString identity;
    qint64 position = 0;   // the source's bytes it holds (its offset, then what was written)
    qint64 written = 0;    // by this copy
    bool inSystem = true;  // bytes move inside the operating system until it refuses
    bool fresh = false;    // see Target::fresh
  };

  qint64 step(const Budget& budget);
  void open();
  // A chunk to every target that holds the source's bytes up to `m_position`, at once.
  qint64 moveChunk();
  // Every target holds the bytes up to `m_position`, and more than a fan-out chunk is left.
  bool canFanOut() const;
  qint64 fanOut(const Budget& budget);
  void seekSource(qint64 position);
  void finish();
  // The source's modification time given to the target, or nothing when it was refused.
  std::optional<qint64> keepSourceTime(OpenTarget& target, qint64 modifiedUs);
  // Closes every open file; with `markFailure`, a failing target is the copy's failed one.
  void closeFiles(bool markFailure);
  // After a failure: what each target holds, from the target itself (a write may have ended
  // part-way).
  void countWrittenAfterFailure();
  void closeQuietly();
  // Feeds the source's bytes from `from` to the digests, unless they have them already.
  void digest(qint64 from, const char* data, qint64 count);
  // Runs `work` on the target at `index`; a failure is marked as that target's.
  template <typename Work>
  auto onTarget(qsizetype index, Work&& work) -> decltype(work());

  QString m_source;
  std::vector<OpenTarget> m_targets;
  bool m_verifyFollows;
  std::unique_ptr<file_ops::FileHandle> m_in;
  qint64 m_start = 0;       // the lowest offset: where the source is read from
  qint64 m_position = 0;    // in the source: every target holds the bytes before it (the least)
  qint64 m_inAt = 0;        // where the source file is positioned
  qint64 m_sourceSize = 0;  // as the source was opened: its end
  bool m_complete = false;
  bool m_ended = false;  // closed early, or failed
  std::optional<qsizetype> m_failedTarget;
  QString m_timeError;
  struct Digests;
  std::unique_ptr<Digests> m_digests;
};

}  // namespace corvanta
