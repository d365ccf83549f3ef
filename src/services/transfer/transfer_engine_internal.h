#pragma once

// Shared by the files that implement TransferEngine; not part of its interface.

#include "models/manifest_file.h"
#include "platform/fs/file_ops.h"
#include "platform/volumes/volume_identity.h"
#include "services/history/import_history.h"
#include "services/transfer/capture_dates.h"
#include "services/transfer/chunked_copy.h"
#include "services/transfer/copy_plan.h"
#include "services/transfer/run_sides.h"
#include "services/transfer/transfer_engine.h"
#include "services/transfer/transfer_progress.h"
#include "services/transfer/verify_batch.h"

#include <QElapsedTimer>

#include <algorithm>
#include <stdexcept>

namespace corvanta {

// One execution of a job.
struct TransferEngine::Run {
  Run(JobPtr runJob, const Clock& clock) : job(std::move(runJob)), progress(clock) {}

  JobPtr job;
  QList<SourceFile> files;  // the source files that passed the filters, in listing order
  QList<Side> sides;        // where every file is copied: the job's destination first
  // With capture dates: the photos and clips the listing found, filtered out or not.
  capture_dates::MediaByKey listedMedia;
  TransferProgress progress;
  TransferRunReport report;
  // The copy under way and the targets it writes (each with what it held before), reported as
  // partial files when the run stops during it.
  std::shared_ptr<ChunkedCopy> inFlight;
  QList<TransferRunReport::PartialFile> inFlightTargets;
  bool timeWarningGiven = false;
  // The files after the one being handled that its trip to the pool already handled there, in
  // list order (see `planAndCopy`).
  QList<PlannedFile> ahead;
  // The files before this index have been asked into the cache (see `planAndCopy`).
  qsizetype prefetched = 0;
  // The source's volume and the writer of this run's records, when an import history is kept.
  VolumeIdentity volume;
  std::optional<ImportHistoryWriter> history;
  QElapsedTimer sinceHistoryFlush;
  // The source files an earlier run of this job recorded (as they are now): not recorded again.
  QSet<QString> recordedBefore;
  // The copies the import history holds as verified, by source file, read at the first file of
  // a verified run found complete (see `recordedDigest`).
  std::optional<QHash<QString, QList<RecordedCopy>>> verifiedRecords;
  // The copies of a verified run, verified a batch at a time (see `verifyWritten`), and the index
  // of the batch's first file.
  std::shared_ptr<VerifyBatch> verifyBatch;
  qsizetype verifyBatchFirst = 0;
  // What the job says once the files of the batch after it are settled, when a copy of the batch
  // failed its verification.
  std::optional<QString> failedVerification;
  // With manifests: per side, in the sides' order, the copies this run wrote or found complete.
  QList<QList<ManifestFile>> manifestFiles;
  // With manifests: when the run began, and the files it left alone because a file of their name
  // was there, for the report.
  qint64 startedAtMs = 0;
  QStringList leftAlone;

  // Runs the progress tick and tells the listeners when it published.
  void tick(TransferEngine& engine, bool force) {
    if (progress.tick(*job, force)) {
      engine.notifyAndSave(*job, true);
    }
  }
};

// What one trip to the pool starts from: the job as it stood, the files from `index` on, and the
// sides, whose contexts the trip adds its targets to as it goes.
struct TransferEngine::Trip {
  TransferJob job;
  QList<SourceFile> files;
  QList<Side> sides;
  qsizetype index = 0;
  qsizetype prefetched = 0;  // as `Run::prefetched`; the trip moves it on
  std::shared_ptr<std::atomic<bool>> stop;
  const Clock* clock = nullptr;
};

// A file as one trip to the pool left it: planned, and copied as far as the trip went.
struct TransferEngine::PlannedFile {
  QList<copy_plan::FilePlan> plans;  // one per side, in the order of the sides
  // For a copy action of some plan: one copy that writes each target that has one, in the order
  // of the sides.
  std::shared_ptr<ChunkedCopy> copy;
  QList<qsizetype> targets;  // per side: its target's index in the copy; -1 when not copied
  qint64 moved = 0;          // bytes the trip copied (also those before a failure)
  std::exception_ptr error;  // what a plan or the copy threw
  qsizetype errorSide = 0;   // the side it came from
};

// A failure of one side of a job (not the job's destination), whose message the job's own message
// starts with.
class SideError final : public std::runtime_error {
public:
  SideError(std::exception_ptr inner, QString prefix)
      : std::runtime_error("side of a job"),
        m_inner(std::move(inner)),
        m_prefix(std::move(prefix)) {}
  const std::exception_ptr& inner() const { return m_inner; }
  const QString& prefix() const { return m_prefix; }

private:
  std::exception_ptr m_inner;
  QString m_prefix;
};

// What a file's plans took as its copies as they are: in a verified run, the verification that
// took each (see `checkFoundCopy`); none for a copy written now or not verified. One per side.
struct TransferEngine::FoundCopies {
  QList<std::optional<copy_plan::PrefixVerdict>> bySide;

  bool any() const {
    return std::any_of(bySide.cbegin(), bySide.cend(), [](const auto& v) { return v.has_value(); });
  }
  // The source's digest, as the verifications or records have it.
  QString digest() const {
    for (const auto& verdict : bySide) {
      if (verdict) {
        return verdict->sha256;
      }
    }
    return QString();
  }
  // Some copy was read back in this run, rather than taken on its verified record.
  bool readNow() const {
    return std::any_of(bySide.cbegin(), bySide.cend(),
                       [](const auto& v) { return v && !v->recorded; });
  }
};

// Rethrows `error`, named as the side's when the side's messages say which it is.
[[noreturn]] inline void rethrowFromSide(std::exception_ptr error, const Side& side) {
  if (!side.messagePrefix().isEmpty()) {
    throw SideError(std::move(error), side.messagePrefix());
  }
  std::rethrow_exception(std::move(error));
}

// The sides' roots, in their order.
inline QList<copy_plan::DestinationRoot> rootsOf(const QList<Side>& sides) {
  QList<copy_plan::DestinationRoot> roots;
  for (const Side& side : sides) {
    roots.append(side.context.root);
  }
  return roots;
}

// Throws MissingRoot when a side's root is no longer the job's (copy_plan::checkRoot);
// `failedSide` then tells which. Blocking: for the pool.
void checkRoots(const QList<copy_plan::DestinationRoot>& roots, qsizetype& failedSide);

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
// The failure of a job whose backup destination is its source or lies inside it.
inline const QString backupInsideSourceMessage =
    Side::backupMessagePrefix() + QStringLiteral("the source folder or inside it");
}  // namespace transfer

}  // namespace corvanta
