#pragma once

// Shared by the files that implement TransferEngine; not part of its interface.

#include "platform/fs/file_ops.h"
#include "services/transfer/chunked_copy.h"
#include "services/transfer/transfer_engine.h"
#include "services/transfer/transfer_progress.h"

#include <QMultiHash>

#include <cstdlib>

namespace corvanta {

// What a run knows about the files around it, handed to each file's plan on the I/O pool. The
// sets are implicitly shared: the copy a plan takes costs nothing.
struct TransferEngine::PlanContext {
  // The job had copied something in an earlier run: a destination file with its source's length
  // and modification time is then its own finished copy.
  bool resumedRun = false;
  QSet<QString> sourceIdentities;               // every listed source file (fileops::fileIdentity)
  QSet<QString> writtenIdentities;              // every target this run has written
  QMultiHash<qint64, qint64> sourceSignatures;  // the modification time of every source, by length
  // How finely the destination keeps modification times (fileops::modifiedTimeGranularityUs).
  qint64 timeGranularityUs = 1;

  // Whether a copy's modification time is the source's, as the destination could keep it.
  bool sameTime(qint64 copyUs, qint64 sourceUs) const {
    return std::abs(copyUs - sourceUs) < timeGranularityUs;
  }
  // Whether some source has this length and (as the destination keeps it) modification time.
  bool hasSourceSignature(qint64 size, qint64 modifiedUs) const {
    for (auto it = sourceSignatures.constFind(size);
         it != sourceSignatures.cend() && it.key() == size; ++it) {
      if (sameTime(modifiedUs, it.value())) {
        return true;
      }
    }
    return false;
  }
};

// The answer of one partial-copy comparison, kept for the rest of the run.
struct TransferEngine::PrefixVerdict {
  QString target;
  qint64 targetLength = 0;
  bool equal = false;
  std::optional<QString> error;  // the comparison could not read a file
};

// One execution of a job.
struct TransferEngine::Run {
  Run(JobPtr runJob, const Clock& clock) : job(std::move(runJob)), progress(clock) {}

  JobPtr job;
  QStringList files;  // the source files that passed the filters, in listing order
  QList<fileops::FileStat> sourceStats;  // what the measuring found of each of them
  TransferProgress progress;
  PlanContext context;
  QHash<QString, QList<PrefixVerdict>> prefixVerdicts;  // by source file
  TransferRunReport report;
  std::optional<TransferRunReport::PartialFile> inFlight;  // the copy under way
  qint64 inFlightStart = 0;  // the job's copiedBytes when that copy began
  bool timeWarningGiven = false;
  // The files after the one being handled that its trip to the pool already handled there, in
  // list order (see `planAndCopy`).
  QList<PlannedFile> ahead;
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
    checkPrefix,    // the target may be a partial copy: compare its `offset` bytes, then plan again
    copy,           // copy from `offset` on
  };
  Action action = Action::copy;
  QString target;
  qint64 offset = 0;
  bool renamed = false;     // the target is a free name, not the layout's own
  qint64 sourceLength = 0;  // the source's length when the plan was made
};

// A file as one trip to the pool left it: planned, and copied as far as the trip went.
struct TransferEngine::PlannedFile {
  FilePlan plan;
  std::shared_ptr<ChunkedCopy> copy;  // for the copy action
  qint64 moved = 0;                   // bytes the trip copied (also those before a failure)
  std::exception_ptr error;           // what the plan or the copy threw
};

namespace transfer {
inline constexpr qint64 resumeToleranceUs = 3'000'000;
inline constexpr int publishEveryFiles = 60;
// How long one trip to the pool copies before the event loop publishes what it did: half the
// progress interval, so that every tick has fresh bytes to show. Each return costs the waking of
// two threads, which on a busy machine may wait for a core, while the copy stands still.
inline constexpr qint64 poolTripMs = 125;
// At most this many files are handled ahead in one trip.
inline constexpr qsizetype maxFilesAhead = 256;
// The small files (one chunk at most) among this many after the one being copied are asked into
// the cache beforehand, so that the device reads several of them at once.
inline constexpr qsizetype prefetchFiles = 64;
inline const QString cancelledMessage = QStringLiteral("Cancelled");
}  // namespace transfer

}  // namespace corvanta
