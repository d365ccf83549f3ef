#pragma once

#include "models/duplicate_action.h"
#include "models/sort_mode.h"
#include "models/transfer_job.h"
#include "models/transfer_run_report.h"
#include "platform/clock.h"
#include "platform/fs/data_file.h"
#include "platform/fs/file_ops.h"
#include "platform/paths.h"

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
  };

  // The application's engine, with its state file in the application data folder.
  explicit TransferEngine(QObject* parent = nullptr);
  explicit TransferEngine(Options options, QObject* parent = nullptr);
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

  // `verifyCopies` of a job whose caller gives none.
  bool defaultVerifyCopies() const { return m_defaultVerifyCopies; }
  void setDefaultVerifyCopies(bool verify);

  // Creates a queued job; with `startNow` it goes directly behind the running job and runs next.
  // Returns the new job's id.
  QString addJob(const QString& source, const QString& destination, DuplicateAction duplicateAction,
                 SortMode sortMode, bool startNow, const QStringList& includeExtensions = {},
                 const QStringList& excludeFolders = {},
                 std::optional<bool> verifyCopies = std::nullopt);
  void startJob(const QString& id);
  void pauseJob(const QString& id);
  void resumeJob(const QString& id);
  void cancelJob(const QString& id);
  // Removes the finished jobs.
  void clearHistory();

  // What the latest run of the job did (in this process); empty for a job that has not run.
  TransferRunReport runReport(const QString& id) const { return m_runReports.value(id); }

  bool isLoaded() const { return m_loaded; }
  bool isRunnerActive() const { return m_runnerActive; }

  // Writes the state file now instead of when the coalescing timer fires, for a process about to
  // end. Nothing is written before the load has ended or while the engine closes.
  void saveNow();
  // A save is being written; `savesFinished` is emitted when the last running one ends.
  bool isSaving() const { return m_savesRunning > 0; }

  // Filter lists as jobs store them: trimmed, lower case, no empties or repeats; extensions with
  // a leading dot.
  static QStringList normaliseExtensions(const QStringList& extensions);
  static QStringList normaliseFolders(const QStringList& folders);
  // Whether a listed file passes the job's extension and folder filters.
  static bool passesFilters(const TransferJob& job, const QString& file);
  // The short message shown for an error, from its text.
  static QString prettyError(const QString& errorText);

  // Where a source file of the job is copied to. Reads the file's time for date folders (blocking).
  static QString buildSortedDestinationPath(const TransferJob& job, const QString& sourceFile);
  // "2024-03-07" from the file's last-modified local date; "Unknown Date" when it cannot be read.
  static QString dateFolderForFile(const QString& sourceFile);
  // "JPG" for a.jpg; "NO_EXTENSION" without extension; "" for a name ending in ".".
  static QString fileTypeFolderName(const QString& path);

  // "transfer_state.json" in the application data folder.
  static QString stateFilePath();

Q_SIGNALS:
  // Any job or the list changed.
  void changed();
  void savesFinished();
  void closed();

private:
  friend struct TransferEngineTestAccess;
  using JobPtr = std::shared_ptr<TransferJob>;
  struct Run;
  struct FilePlan;
  struct PlanContext;
  struct PrefixVerdict;
  struct Credit;
  struct PlannedFile;

  // Queue and runner.
  JobPtr findJob(const QString& id) const;
  qsizetype insertPositionForStart() const;
  QString nextJobId();
  void ensureRunner();
  QCoro::Task<void> runLoop();
  QCoro::Task<void> waitIfPaused(const JobPtr& job);
  void notifyAndSave(bool throttleSave = false);
  bool isCancelRequested(const TransferJob& job) const;
  // Sets the stop flag when the running job has a cancel or pause request, clears it otherwise.
  void updateStopFlag();

  // Execution of one job.
  QCoro::Task<void> runJob(const JobPtr& job);
  QCoro::Task<bool> listSource(Run& run);
  QCoro::Task<bool> measure(Run& run);
  QCoro::Task<bool> handleFile(Run& run, qsizetype index);
  void endCancelled(Run& run, bool forcedTick);
  void endFailed(Run& run, const QString& message, bool forcedTick);
  void countFile(TransferJob& job, const QString& file);

  // Copy, verification and resume.
  QCoro::Task<void> primeResumeProgress(Run& run);
  QCoro::Task<std::optional<PrefixVerdict>> comparePrefix(Run& run, const QString& target,
                                                          qint64 length, const QString& source);
  QCoro::Task<void> copyFileWithProgress(Run& run, const std::shared_ptr<ChunkedCopy>& copy,
                                         qint64 alreadyMoved);
  QCoro::Task<bool> verifyFilePair(Run& run, const QString& target, const QString& source);
  QCoro::Task<std::optional<QString>> hashFile(const JobPtr& job, const QString& file,
                                               bool fromDevice);
  static Credit creditFor(const TransferJob& job, const QString& source,
                          const fileops::FileStat& sourceInfo, const PlanContext& context,
                          QHash<QString, bool>& folderExists);
  static FilePlan planFile(const TransferJob& job, const QString& source,
                           const PlanContext& context, const QList<PrefixVerdict>& verdicts,
                           QSet<QString>& readyFolders);
  static FilePlan resolveDuplicateForResume(DuplicateAction action, const QString& destination,
                                            const fileops::FileStat& source,
                                            const QString& sourceIdentity,
                                            const PlanContext& context,
                                            const QList<PrefixVerdict>& verdicts);
  static std::optional<FilePlan> earlierRunsCopy(const QString& destination,
                                                 const fileops::FileStat& existing,
                                                 const fileops::FileStat& source,
                                                 const PlanContext& context,
                                                 const QList<PrefixVerdict>& verdicts);
  static std::optional<FilePlan> partialCopyPlan(const QString& target,
                                                 const fileops::FileStat& existing,
                                                 const fileops::FileStat& source,
                                                 const QList<PrefixVerdict>& verdicts);
  static const PrefixVerdict* knownVerdict(const QList<PrefixVerdict>& verdicts,
                                           const QString& target, qint64 length);
  static bool isProtectedTarget(const QString& target, const fileops::FileStat& existing,
                                const PlanContext& context);
  static QList<PlannedFile> planAndCopy(const TransferJob& job, const QStringList& files,
                                        const QList<fileops::FileStat>& sourceStats,
                                        qsizetype index, qsizetype& prefetched,
                                        PlanContext& context,
                                        const QHash<QString, QList<PrefixVerdict>>& verdicts,
                                        const std::atomic<bool>& stop, const Clock& clock);
  static QString nextAvailableName(const QString& path);
  static bool canResumePartial(const QString& partial, const QString& source);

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
  bool m_defaultVerifyCopies = false;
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
};

}  // namespace corvanta
