#pragma once

// Shared by the files that implement TransferEngine; not part of its interface.

#include "platform/fs/file_ops.h"
#include "services/transfer/capture_dates.h"
#include "services/transfer/chunked_copy.h"
#include "services/transfer/copy_plan.h"
#include "services/transfer/transfer_engine.h"
#include "platform/volumes/volume_identity.h"
#include "services/history/import_history.h"
#include "services/transfer/transfer_progress.h"

#include <QElapsedTimer>

namespace corvanta {

// One execution of a job.
struct TransferEngine::Run {
  Run(JobPtr runJob, const Clock& clock) : job(std::move(runJob)), progress(clock) {}

  JobPtr job;
  QStringList files;  // the source files that passed the filters, in listing order
  QList<file_ops::FileStat> sourceStats;  // what the measuring found of each of them
  // With capture dates: the photos and clips the listing found, filtered out or not, and the
  // capture date of each source file that has one.
  capture_dates::MediaByKey listedMedia;
  QHash<QString, QDate> captureDates;
  TransferProgress progress;
  copy_plan::RunContext context;
  QHash<QString, QList<copy_plan::PrefixVerdict>> prefixVerdicts;  // by source file
  TransferRunReport report;
  std::optional<TransferRunReport::PartialFile> inFlight;  // the copy under way
  qint64 inFlightStart = 0;  // the job's copiedBytes when that copy began
  bool timeWarningGiven = false;
  // The files after the one being handled that its trip to the pool already handled there, in
  // list order (see `planAndCopy`).
  QList<PlannedFile> ahead;
  // What priming credited for each source file, by file, while the file is still to be handled.
  QHash<QString, qint64> credited;
  // The files before this index have been asked into the cache (see `planAndCopy`).
  qsizetype prefetched = 0;
  // The source's volume and the writer of this run's records, when an import history is kept.
  VolumeIdentity volume;
  std::optional<ImportHistoryWriter> history;
  QElapsedTimer sinceHistoryFlush;

  // Runs the progress tick and tells the listeners when it published.
  void tick(TransferEngine& engine, bool force) {
    if (progress.tick(*job, force)) {
      engine.notifyAndSave(*job, true);
    }
  }
};

// A file as one trip to the pool left it: planned, and copied as far as the trip went.
struct TransferEngine::PlannedFile {
  copy_plan::FilePlan plan;
  std::shared_ptr<ChunkedCopy> copy;  // for the copy action
  qint64 moved = 0;                   // bytes the trip copied (also those before a failure)
  std::exception_ptr error;           // what the plan or the copy threw
};

namespace transfer {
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
// The import history gets a run's records in batches: this many, or what came in this long. Each
// batch is one transaction, appended to the open database's journal without waiting for the disk:
// a small batch costs little, the last one (which the run waits for) is short, and a process
// killed loses at most a second of records.
inline constexpr qsizetype historyBatchFiles = 500;
inline constexpr qint64 historyBatchMs = 1000;
inline const QString cancelledMessage = QStringLiteral("Cancelled");
}  // namespace transfer

}  // namespace corvanta
