#pragma once

// The engine's own words, as its comments use them:
// - run: one execution of a job, from listing its source to its end (completed, failed or
//   cancelled). A resumed run is one of a job that had copied something before: it comes back
//   after an interruption and may find its own copies at the destination.
// - the pool: the I/O pool (platform/fs/io_pool.h), where every blocking file-system call runs.
// - trip: one call to the pool that plans and copies files for a while (`transfer::poolTripMs`)
//   before the event loop publishes what it did. A trip that finishes a file quickly goes on with
//   the next ones: those are handled ahead, and the loop takes them from `Run::ahead` without a
//   trip of their own.
// - look: one stat of a file (file_ops::statPath): what exists there, its kind, length, time and
//   identity. Looks are batched and reused: on a card of small files, what each file costs besides
//   its bytes decides the speed.
// - tick: the progress update of a run (speed, remaining time, progress), published to the
//   listeners at most every 250 ms unless forced; publishing is notifying the listeners.
// - stop flag: set while the running job has a cancel or pause request; the pool reads it before
//   every chunk and ends its trip at once.
// - original: a source file of the job. No copy ever writes to one (a destination inside the
//   source).
// - layout name: where the destination layout puts a file; a free name is "{base} ({n}){ext}"
//   beside it, the first that does not exist.
// - candidate: a file under the layout name or one of its free names that may be this job's copy
//   of a source, left by an earlier run.
// - partial copy: a destination file shorter than its source that holds the source's first bytes;
//   the copy continues it. An empty file is never one: it is written from the start.
// - verdict: the answer of one comparison of a candidate's first bytes with its source's
//   (copy_plan::PrefixVerdict), kept for the rest of the run.
// - signature: a source's length and modification time, compared within the destination's time
//   granularity (how finely its file system keeps times); in a resumed run, a destination file
//   with a source's signature is taken for that source's finished copy.
// - priming: the pass before the first copy that credits what the destination already holds (above
//   all what a resumed run finds of its earlier run), so that the counters start from there.
// - credit: the bytes and files priming counts as already done (copy_plan::Credit): a finished
//   copy's whole length, a partial copy's length once its bytes are compared.
// - plan: what the per-file step does with one source file (copy_plan::FilePlan): copy, continue,
//   skip, take an earlier copy, compare first, or refuse to resume.
// - side, source file: the destinations a run copies each file to (the job's destination, then the
//   backup destination), and a listed file with what the run learns of it (run_sides.h).

#include "models/duplicate_action.h"
#include "models/manifest_file.h"
#include "models/sort_mode.h"
#include "models/transfer_job.h"
#include "models/transfer_report_data.h"
#include "models/transfer_run_report.h"
#include "platform/clock.h"
#include "platform/fs/data_file.h"
#include "platform/fs/file_ops.h"
#include "platform/paths.h"
#include "services/history/import_history.h"
#include "services/transfer/job_request.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>

namespace corvanta {

class ChunkedCopy;
namespace copy_plan {
struct RunContext;
struct PrefixVerdict;
struct FilePlan;
struct Credit;
}  // namespace copy_plan

// Owns every transfer job: one ordered list of active jobs and history, a single runner that
// executes queued jobs one at a time, and the state file that keeps them across restarts.
// Operations are synchronous: they change the jobs, emit `changed` and return; the file-system
// work of a run is awaited on the I/O pool, so pause and cancel requests take effect at fixed
// points of the execution.
class TransferEngine final : public QObject {
  Q_OBJECT

public:
  struct Options {
    // The state file; empty keeps the jobs in memory only (the command line, tests).
    QString stateFilePath;
    const Clock* clock = &Clock::system();
    // The import history; empty records nothing, and leaves nothing out as imported before.
    QString historyFilePath{};
    // Writes the PDF report of a job with manifests; none: no report.
    TransferReportWriter reportWriter{};
  };

  // The application's engine, with its state file in the application data folder.
  explicit TransferEngine(QObject* parent = nullptr);
  explicit TransferEngine(Options options, QObject* parent = nullptr);
  // The writer of the PDF reports of the jobs with manifests that end from now on (see Options).
  void setReportWriter(TransferReportWriter writer) { m_reportWriter = std::move(writer); }
  // Releases only: an engine that was running or loading is closed first (`close()`).
  ~TransferEngine() override;

  // Ends the engine's work, for a process about to end: writes the state file now with the jobs as
  // they stand (the debounced save still pending included), then stops the runner at its next
  // cancellation point and awaits it and the state load. What the stop does to the running job is
  // not written: it comes back as it was saved and resumes at the next start. Completes when the
  // last save has ended. Nothing is saved or run afterwards. A second call awaits the first.
  QCoro::Task<void> close();

  // The jobs in list order. The records are the engine's own, so a reader sees their live values.
  QList<std::shared_ptr<const TransferJob>> jobs() const;
  // The job with that id; none when there is no such job.
  std::shared_ptr<const TransferJob> jobWithId(const QString& id) const { return findJob(id); }

  // Creates a queued job; with `startNow` it goes directly behind the running job and runs next.
  // Returns the new job's id.
  QString addJob(const JobRequest& request, bool startNow);
  // Adds, to run next, a job that continues a cancelled or failed one: the same source,
  // destination and options, its finished copies taken as its own and its partial ones continued,
  // so nothing is copied again under a free name. The earlier job stays in the history. Returns
  // the new job's id; empty for a job that is not cancelled or failed.
  QString retryJob(const QString& id);
  void startJob(const QString& id);
  void pauseJob(const QString& id);
  void resumeJob(const QString& id);
  void cancelJob(const QString& id);
  // Removes the finished jobs.
  void clearHistory();

  // What the latest run of the job did (in this process); empty for a job that has not run.
  TransferRunReport runReport(const QString& id) const { return m_runReports.value(id); }

  // The import history its runs record in; null when it keeps none.
  std::shared_ptr<const ImportHistory> history() const { return m_history; }

  bool isLoaded() const { return m_loaded; }
  bool isRunnerActive() const { return m_runnerActive; }

  // Writes the state file now instead of when the coalescing timer fires, for a process about to
  // end. Nothing is written before the load has ended or while the engine closes.
  void saveNow();
  // A save is being written; `savesFinished` is emitted when the last running one ends.
  bool isSaving() const { return m_savesRunning > 0; }

  // The short message shown for an error, from its text.
  static QString prettyError(const QString& errorText);
  // What a job that met this error says: the short message when the system's own words map to
  // one, else the whole text (which names the operation and the file).
  static QString userMessageFor(const std::exception& error);
  // The same for a thrown error, which is logged.
  static QString userMessageFor(const std::exception_ptr& error);

  // "transfer_state.json" in the application data folder.
  static QString stateFilePath();

Q_SIGNALS:
  // Something the listeners show changed. With a job's id, only that job's values changed (its
  // counters, phase, status or message: a progress tick, a pause, the end of its run) and it kept
  // its place in the list; with an empty id, the list itself may have changed (a job added or
  // moved, the history cleared, the state loaded, the runner stopped), and a listener reads every
  // job again.
  void changed(const QString& jobId);
  // A job ended (completed, failed or cancelled), after the `changed` that showed its end: once
  // for each run, when what it did no longer changes (its status, message and run report, the
  // import history's records written), and once for a job cancelled before it ran. Not for a job
  // the state file brings back finished, nor for a run that `close()` stops: that job comes back
  // at the next start as it was saved.
  void jobFinished(const QString& jobId);
  void savesFinished();
  void closed();

private:
  friend struct TransferEngineTestAccess;
  friend struct TransferTripSteps;
  using JobPtr = std::shared_ptr<TransferJob>;
  struct Run;
  struct Trip;
  struct PlannedFile;
  struct FoundCopies;

  // Queue and runner.
  JobPtr findJob(const QString& id) const;
  qsizetype insertPositionForStart() const;
  QString nextJobId();
  void ensureRunner();
  QCoro::Task<void> runLoop();
  QCoro::Task<void> waitIfPaused(const JobPtr& job);
  // Tells the listeners that this job's values changed (`changed` with its id) and schedules a
  // save; a throttled save while a run publishes progress, a debounced one otherwise.
  void notifyAndSave(const TransferJob& job, bool throttleSave = false);
  // Tells the listeners that the list changed (`changed` with an empty id) and schedules a save.
  void notifyListAndSave();
  bool isCancelRequested(const TransferJob& job) const;
  // Sets the stop flag when the running job has a cancel or pause request, clears it otherwise.
  void updateStopFlag();

  // Execution of one job.
  QCoro::Task<void> runJob(const JobPtr& job);
  QCoro::Task<void> executeRun(Run& run);
  // Everything before the first file: the source listed and measured, the sides prepared, what
  // they hold credited, their room and folders checked. False when the job ended.
  QCoro::Task<bool> prepareRun(Run& run);
  // Each file in turn. False when the job ended (cancelled or failed).
  QCoro::Task<bool> copyFiles(Run& run);
  QCoro::Task<bool> listSource(Run& run);
  // Leaves out of the run the files the import history holds (an only-new-files job).
  QCoro::Task<bool> leaveOutImported(Run& run);
  // Notes the files an earlier run of this job recorded in the import history (a job that comes
  // back after an interruption), so that each of the job's files is recorded once.
  QCoro::Task<void> noteRecordedFiles(Run& run);
  // With the job's writeManifests, once it has ended completed or failed after some files: the
  // hash lists beside the copies of each side (transfer_engine_manifests.cpp).
  QCoro::Task<void> writeManifests(Run& run);
  // Records a file the run finished as its own in the import history, with its copy on each side
  // (empty where it has none).
  void recordImport(Run& run, qsizetype index, const QStringList& targets, const QString& digest);
  // With manifests: notes the file's copy at `target` (one of its plans') for the hash lists.
  void noteManifestFile(Run& run, qsizetype index, const PlannedFile& planned,
                        const QString& target, const QString& sha256, ManifestFile::Action action);
  QCoro::Task<bool> measure(Run& run);
  // For a job whose date folders come from capture dates: reads them, a batch of files per trip to
  // the pool. False when the job was cancelled meanwhile.
  QCoro::Task<bool> readCaptureDates(Run& run);
  // For a job with a file name template: gives each file its copy's name (SourceFile::copyName).
  // False when the job ended (cancelled, or its template refused).
  QCoro::Task<bool> nameCopies(Run& run);
  // The per-file step: plans, copies, verifies and records one file. False when the job ended.
  QCoro::Task<bool> handleFile(Run& run, qsizetype index);
  // The file's plans once nothing is left to compare or check first; none when the job ended.
  QCoro::Task<std::optional<PlannedFile>> settledPlans(Run& run, qsizetype index);
  // The next file's plans and copy as a trip to the pool left them (one is made when none is
  // ahead); a failure of the plans or the copy throws.
  QCoro::Task<PlannedFile> nextPlanned(Run& run, qsizetype index);
  // Whether the run ends on a plan before anything is copied (a refused resume, a different file
  // found).
  bool endedBeforeCopy(Run& run, qsizetype index, const PlannedFile& planned);
  // Copies what the trip left of the file's copy. False when the job ended.
  QCoro::Task<bool> finishCopy(Run& run, qsizetype index, const PlannedFile& planned);
  void endCancelled(Run& run, bool forcedTick);
  void endFailed(Run& run, const QString& message, bool forcedTick);
  void countFile(TransferJob& job, const QString& file);

  // Copy, verification and resume.
  QCoro::Task<void> primeResumeProgress(Run& run);
  // What priming credits for the file at `index`, from what each side holds of it (`credits`, in
  // the order of the sides), its partial copies compared; none when the job was cancelled.
  QCoro::Task<std::optional<copy_plan::Credit>> primeFile(Run& run, qsizetype index,
                                                          const QList<copy_plan::Credit>& credits);
  QCoro::Task<std::optional<copy_plan::PrefixVerdict>> comparePrefix(Run& run,
                                                                     const QString& target,
                                                                     qint64 length,
                                                                     const QString& source);
  QCoro::Task<void> copyFileWithProgress(Run& run, const PlannedFile& planned);
  // A copy to check against its source; the job's message about it starts with its side's prefix.
  struct CopyToVerify {
    QString target;
    QString prefix;
    bool written = false;  // this run wrote it (rather than found it complete)
  };
  struct Verification {
    std::optional<QString> digest;  // the one the source and every copy have
    qsizetype differing = -1;       // the copy whose length or bytes are not the source's
  };
  // The digest the source and every copy have; none when one differs or cannot be read (the job's
  // message says).
  QCoro::Task<Verification> verifyCopies(Run& run, const QList<CopyToVerify>& copies,
                                         const QString& source);
  // The same for copies this run wrote of the file at `index`, verified in a batch with the files
  // after it whose copies the pool finished ahead (see `VerifyBatch`): one flush of all of them,
  // then each read back; a file the batch verified already takes its outcome at once.
  QCoro::Task<Verification> verifyWritten(Run& run, qsizetype index,
                                          const QList<CopyToVerify>& copies);
  // Makes the batch that starts at the file at `index`, whose copies are `copies`.
  static void startVerifyBatch(Run& run, qsizetype index, const QList<CopyToVerify>& copies);
  // Whether the file after the one at `index` is verified already, in the batch under way.
  static bool nextIsVerified(const Run& run, qsizetype index);
  // A cancel met before a batch was verified: the copies the pool finished ahead of the file at
  // `index` count as written (not verified), as they would have in an unverified run.
  void countCopiedAhead(Run& run, qsizetype index);
  // Adds what the complete copy of `planned` wrote to the run's report.
  static void countCopyInReport(Run& run, qsizetype index, const PlannedFile& planned);
  // Verifies the copies (a verified run) and records the file. False when the job ended.
  QCoro::Task<bool> verifyAndRecord(Run& run, qsizetype index, const PlannedFile& planned,
                                    const QList<CopyToVerify>& copies, const FoundCopies& found);
  // In a verified run, for a file (at `index`) whose plan is to check what it found at a target
  // (`checkCopy`): whether that is the source's copy, from the import history's verified record
  // of that very copy or else by a verification, kept among the file's verdicts: then the file is
  // planned again, unless the job ended meanwhile (cancelled, or a file that could not be read).
  enum class FoundCheck { none, planAgain, ended };
  QCoro::Task<FoundCheck> checkFoundCopies(Run& run, qsizetype index, const PlannedFile& planned);
  QCoro::Task<std::optional<copy_plan::PrefixVerdict>> checkFoundCopy(
      Run& run, qsizetype index, const copy_plan::FilePlan& plan, qsizetype side);
  // The digest of the import history's verified record of the copy at `target`, when the copy and
  // the source are still as the record has them (length and modification time).
  QCoro::Task<std::optional<QString>> recordedDigest(Run& run, qsizetype index,
                                                     const QString& target, qsizetype side);
  // A copy this run wrote that failed its verification leaves its name: kept beside it as
  // "{name}.failed-verification". Returns what the job's message adds about it.
  QCoro::Task<QString> setAsideFailedCopy(const QString& target);
  // Ends the run when a plan keeps a file that skip would take for the copy, but that a
  // verification found not to be the source's. Whether it did.
  bool endedOnDifferentFile(Run& run, const QString& file, const PlannedFile& planned);
  // The files the plans take as the copies as they are (skip, alreadyCopied), no later file's
  // from now on, and in a verified run the verifications that took them.
  static FoundCopies foundCopies(Run& run, qsizetype index, const PlannedFile& planned);
  // Before the first copy: whether each side can hold what is still to copy there (after what the
  // start found). A job that could not is stopped before it half fills a drive.
  enum class Room { enough, destinationFull, backupFull };
  QCoro::Task<Room> destinationWithoutRoom(Run& run);
  // Before anything is listed or written: false (the job failed) when the backup destination is
  // the source or inside it.
  QCoro::Task<bool> backupOffSource(Run& run);
  // For a job with a backup destination: adds the run's second side. False when the job ended
  // (a backup destination that is the destination itself).
  QCoro::Task<bool> addBackupSide(Run& run);
  // Before the first copy: makes each side's folder where missing and notes which folder it is;
  // every file's copy checks them again (copy_plan::checkRoot). False when the job ended (a folder
  // that cannot be made).
  QCoro::Task<bool> prepareRoots(Run& run);
  // After a copy that took more than one trip to the pool: every root is still the job's (a copy
  // that went into a folder removed meanwhile is no copy). A failure throws as its side's.
  QCoro::Task<void> checkRootsAfterCopy(Run& run);
  // After a file failed: the message for a root that is no longer the job's, when one is not
  // (a file that could not be made in a folder removed meanwhile fails for that folder).
  QCoro::Task<std::optional<QString>> missingRoot(Run& run);
  // The copy of `planned` is under way: its targets are partial files if the run stops.
  static void startInFlight(Run& run, const PlannedFile& planned, const QString& file);
  // Adds the targets of the copy under way to the run's partial files.
  static void reportInFlight(Run& run);
  QCoro::Task<std::optional<QString>> hashFile(const JobPtr& job, const QString& file,
                                               bool fromDevice);
  // One trip: plans and copies the file at `trip.index`, and the next ones while it lasts.
  static QList<PlannedFile> planAndCopy(Trip& trip);

  // State file.
  void scheduleSave(bool throttled);
  QCoro::Task<void> saveState();
  QCoro::Task<void> loadState();

  const Clock* m_clock;
  QList<JobPtr> m_jobs;
  QSet<QString> m_pauseRequests;
  QSet<QString> m_cancelRequests;
  // The job `runJob` executes, and its stop flag: set while that job has a cancel or pause request.
  // The copy on the I/O pool reads the flag before every chunk.
  QString m_runningJobId;
  std::shared_ptr<std::atomic<bool>> m_stopFlag = std::make_shared<std::atomic<bool>>(false);
  QHash<QString, QSet<QString>> m_countedFiles;
  QHash<QString, TransferRunReport> m_runReports;
  bool m_runnerActive = false;
  bool m_loaded = false;
  bool m_loading = false;
  bool m_closing = false;
  bool m_closed = false;
  qint64 m_lastIdMs = 0;
  QTimer m_saveTimer;
  int m_saveCount = 0;  // saves started, for tests of the save timing
  int m_savesRunning = 0;
  // The latest save (by `m_saveCount`) whose content went to the file; shared with saves in flight.
  std::shared_ptr<int> m_lastSaveHandedOver = std::make_shared<int>(0);
  std::optional<DataFile> m_stateFile;
  std::shared_ptr<const ImportHistory> m_history;  // null: none kept
  TransferReportWriter m_reportWriter;
  // What the history's key of a job adds to its id (see the constructor).
  QString m_historyJobSuffix;
};

}  // namespace corvanta
