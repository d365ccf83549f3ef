#pragma once

// Shared by the files that implement TransferEngine; not part of its interface.

#include "platform/fs/file_ops.h"
#include "platform/volumes/volume_identity.h"
#include "services/history/import_history.h"
#include "services/transfer/capture_dates.h"
#include "services/transfer/chunked_copy.h"
#include "services/transfer/copy_plan.h"
#include "services/transfer/transfer_engine.h"
#include "services/transfer/transfer_progress.h"

#include <QElapsedTimer>

#include <stdexcept>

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
  // With a backup destination: the job as the backup copies see it (its destination is the
  // backup's), and what the run knows around them.
  std::optional<TransferJob> backupJob;
  copy_plan::RunContext backupContext;
  QHash<QString, QList<copy_plan::PrefixVerdict>> prefixVerdicts;  // by source file
  TransferRunReport report;
  // The copy under way and the targets it writes (each with what it held before), reported as
  // partial files when the run stops during it.
  std::shared_ptr<ChunkedCopy> inFlight;
  QList<TransferRunReport::PartialFile> inFlightTargets;
  bool timeWarningGiven = false;
  // The files after the one being handled that its trip to the pool already handled there, in
  // list order (see `planAndCopy`).
  QList<PlannedFile> ahead;
  // What priming credited for each source file, by file, while the file is still to be handled:
  // what both of its copies hold.
  QHash<QString, qint64> credited;
  // What priming found at the destination and at the backup, over all files.
  qint64 creditedMain = 0;
  qint64 creditedBackup = 0;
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
  std::optional<copy_plan::FilePlan> backupPlan;  // with a backup destination
  // For a copy action of either plan: one copy that writes each target that has one, the main
  // target first.
  std::shared_ptr<ChunkedCopy> copy;
  qsizetype mainTarget = -1;  // the targets' indices in the copy; -1 when not copied
  qsizetype backupTarget = -1;
  qint64 moved = 0;            // bytes the trip copied (also those before a failure)
  std::exception_ptr error;    // what a plan or the copy threw
  bool errorIsBackup = false;  // it came from the backup's side
};

// A failure of the backup's side of a job, which the job's message names as such.
class BackupError final : public std::runtime_error {
public:
  explicit BackupError(std::exception_ptr inner)
      : std::runtime_error("backup destination"), m_inner(std::move(inner)) {}
  const std::exception_ptr& inner() const { return m_inner; }

private:
  std::exception_ptr m_inner;
};

// What a file's plans took as its copies as they are: in a verified run, the verification that
// took each (see `checkFoundCopy`); none for a copy written now or not verified.
struct TransferEngine::FoundCopies {
  std::optional<copy_plan::PrefixVerdict> main;
  std::optional<copy_plan::PrefixVerdict> backup;

  bool any() const { return main || backup; }
  // The source's digest, as the verifications or records have it.
  QString digest() const { return main ? main->sha256 : backup ? backup->sha256 : QString(); }
  // Some copy was read back in this run, rather than taken on its verified record.
  bool readNow() const { return (main && !main->recorded) || (backup && !backup->recorded); }
};

// Rethrows `error`, named as the backup's when it came from there.
[[noreturn]] inline void rethrowFromSide(std::exception_ptr error, bool backup) {
  if (backup) {
    throw BackupError(std::move(error));
  }
  std::rethrow_exception(std::move(error));
}

// Throws MissingRoot when the destination's root, or the backup's, is no longer the job's
// (copy_plan::checkRoot); `isBackup` then tells which. Blocking: for the pool.
void checkRoots(const copy_plan::DestinationRoot& main, const copy_plan::DestinationRoot& backup,
                bool& isBackup);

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
// What a message about the backup destination starts with.
inline const QString backupPrefix = QStringLiteral("Backup: ");
// The failure of a job whose backup destination is its source or lies inside it.
inline const QString backupInsideSourceMessage =
    backupPrefix + QStringLiteral("the source folder or inside it");
}  // namespace transfer

}  // namespace corvanta
