#pragma once

#include "platform/clock.h"
#include "platform/fs/file_ops.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace corvanta {

// The blocking side of one file's copy, run on the I/O pool a stretch of chunks at a time. The
// first chunk opens both files (the target truncated, or continued at its end from `offset`);
// every chunk moves up to 1 MiB, inside the operating system where it can (reading and writing
// through the thread's chunk buffer where it cannot); the chunk that reaches the end of the source
// closes both files and gives the target the source's modification time where the system allows
// it. Any failure closes both files before it is passed on.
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

  // With `writeBackEarly` the target's pages start on their way to the device as soon as the copy
  // is complete (a verification flushes them anyway, and can hash the source meanwhile).
  ChunkedCopy(QString source, QString target, qint64 offset, bool writeBackEarly = false);
  ~ChunkedCopy();
  ChunkedCopy(const ChunkedCopy&) = delete;
  ChunkedCopy& operator=(const ChunkedCopy&) = delete;

  // Copies chunks until the copy is complete or the budget is exhausted, at least one unless a
  // stop is asked for (then nothing is opened or written). Returns the bytes moved. Nothing
  // happens once the copy was closed early or has failed.
  qint64 copySome(const Budget& budget);
  // Whether the source has been copied to its end (the files are then closed).
  bool isComplete() const { return m_complete; }
  // The bytes this copy has written so far (also after a failure: what the target holds of it).
  qint64 copied() const { return m_position - m_offset; }
  // Once complete: why the target could not be given the source's modification time (empty when
  // it was), and which file the target is (file_ops::fileIdentity).
  const QString& timeError() const { return m_timeError; }
  const QString& targetIdentity() const { return m_targetIdentity; }
  // Closes both files of a copy that stops early, keeping what was written; a close error is
  // passed on. The copy does not go on after this.
  void close();

private:
  qint64 step();
  void open();
  qint64 moveChunk();
  void finish();
  // The source's modification time given to the target, or nothing when it was refused.
  std::optional<qint64> keepSourceTime();
  void closeFiles();
  void closeQuietly();

  QString m_source;
  QString m_target;
  qint64 m_offset;
  bool m_writeBackEarly;
  std::unique_ptr<file_ops::FileHandle> m_in;
  std::unique_ptr<file_ops::FileHandle> m_out;
  qint64 m_position = 0;    // in the source
  qint64 m_sourceSize = 0;  // as the source was opened: its end
  bool m_inSystem = true;   // bytes move inside the operating system until it refuses
  bool m_complete = false;
  bool m_ended = false;  // closed early, or failed
  QString m_timeError;
  QString m_targetIdentity;
};

}  // namespace corvanta
