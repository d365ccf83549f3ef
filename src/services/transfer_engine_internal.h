#pragma once

// Shared by the files that implement TransferEngine; not part of its interface.

#include "platform/file_ops.h"
#include "services/chunked_copy.h"
#include "services/transfer_engine.h"
#include "services/transfer_progress.h"

namespace corvanta {

// One execution of a job.
struct TransferEngine::Run {
  JobPtr job;
  QStringList files;  // the source files that passed the filters, in listing order
  TransferProgress progress;
  // The files after the one being handled that its trip to the pool already handled there, in
  // list order (see `planAndCopy`).
  QList<PlannedFile> ahead = {};
  // The files before this index have been asked into the cache (see `planAndCopy`).
  qsizetype prefetched = 0;

  // Runs the progress tick and tells the listeners when it published.
  void tick(TransferEngine& engine, bool force) {
    if (progress.tick(*job, force)) {
      engine.notifyAndSave(true);
    }
  }
};

// What the per-file step does with a source file, decided on the I/O pool in one go.
struct TransferEngine::FilePlan {
  enum class Action {
    skip,           // an existing destination is kept; the file counts as done
    alreadyCopied,  // the target already holds the whole file (or is the source itself)
    resumeRefused,  // a partial copy exists, but the source changed after it was written
    copy,           // copy from `offset` on
  };
  Action action = Action::copy;
  QString target;
  qint64 offset = 0;
};

// A file as one trip to the pool left it: planned, and copied as far as the trip went.
struct TransferEngine::PlannedFile {
  FilePlan plan;
  std::shared_ptr<ChunkedCopy> copy;  // for the copy action
  qint64 moved = 0;                   // bytes the trip copied
  std::exception_ptr error;           // what the plan or the copy threw
};

// The duplicate decision, with what it learnt about the target on the way, so that the plan
// neither looks at the target again nor compares a partial copy twice.
struct TransferEngine::DuplicateDecision {
  std::optional<QString> target;  // none: skip the file
  fileops::FileStat existing;     // what is at the target (nothing for a free name)
  bool partial = false;           // the target holds the source's first bytes, and fewer of them
};

namespace transfer {
inline constexpr qint64 resumeToleranceUs = 3'000'000;
inline constexpr int publishEveryFiles = 60;
// How long one trip to the pool copies before the event loop publishes what it did.
inline constexpr qint64 poolTripMs = 50;
// At most this many files are handled ahead in one trip.
inline constexpr qsizetype maxFilesAhead = 256;
// The small files (one chunk at most) among this many after the one being copied are asked into
// the cache beforehand, so that the device reads several of them at once.
inline constexpr qsizetype prefetchFiles = 64;
inline const QString cancelledMessage = QStringLiteral("Cancelled");
}  // namespace transfer

}  // namespace corvanta
