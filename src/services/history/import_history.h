#pragma once

#include "platform/volumes/volume_identity.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The import history: every file an import copied (or continued, or found complete as its own),
// kept in an SQLite database in the data folder, so that a later import can leave out what was
// imported before and an archive can be checked against the digests taken when it was made.
//
// The history is a help, never a condition: a database that SQLite finds damaged is kept aside
// and a new one started (unless another program has it open), one of a later format is left as it
// is, and what fails to be recorded only costs the record.
namespace corvanta {

// One file as an import recorded it.
struct ImportRecord {
  QString relativePath;  // the source file's path on its volume (see volumes::pathOnVolume)
  qint64 size = 0;
  qint64 modifiedUs = 0;  // the source's modification time, µs since the epoch
  QString copyPath;       // where the copy is
  QString sha256;         // the digest both sides were verified against; empty when not verified
  qint64 importedAtMs = 0;
  QString backupCopyPath;  // where the backup copy is, the same bytes; empty without one
};

// What a job's records share.
struct ImportedJob {
  QString jobId;
  QString source;
  QString destination;
  QString volumeId;
  QString volumeLabel;
  QString nameTemplate{};  // the file name template its copies were named by; empty: none
};

// One job as the history lists it.
struct ImportSummary {
  ImportedJob job;
  qint64 files = 0;
  qint64 bytes = 0;
  qint64 verifiedFiles = 0;
  qint64 firstAtMs = 0;
  qint64 lastAtMs = 0;
  QStringList reports{};  // the reports the job left beside its copies (see recordReports)
};

// The latest record of a copy, for checking it again.
struct RecordedCopy {
  QString copyPath;
  QString sha256;
  qint64 size = 0;
};

// A source file as the only-new check looks it up.
struct SourceFileKey {
  QString relativePath;
  qint64 size = 0;
  qint64 modifiedUs = 0;
};

class ImportHistory final {
public:
  explicit ImportHistory(QString databasePath);

  // "import_history.sqlite3" in the application data folder.
  static QString defaultPath();
  const QString& path() const { return m_path; }

  // The blocking calls, for the I/O pool: each hands its work to the history's own thread and
  // waits for it. That thread keeps the database open from call to call, closes it when this
  // ImportHistory and its copies are gone, and folds the journal back into the file once it has
  // been idle for a while.

  // Writes the records in one transaction. False when they could not be written, with why in
  // `failure` when given ("the disk is full"; emptied when they were written).
  bool write(const ImportedJob& job, const QList<ImportRecord>& records,
             QString* failure = nullptr) const;
  // For each key, whether the history holds a file of that volume, path, size and time.
  QList<bool> contains(const QString& volumeId, const QList<SourceFileKey>& keys) const;
  // For each key, whether the job (by its id) has a record of it: what an earlier run of the same
  // job recorded. The job's records are read only when it has some.
  QList<bool> recordedByJob(const QString& jobId, const QList<SourceFileKey>& keys) const;
  // For each file of `volume`, whether the history holds it as it is now (one look at each).
  QList<bool> holdsFiles(const VolumeIdentity& volume, const QStringList& files) const;
  // The latest jobs, newest first. A history that does not exist holds none; one that cannot be
  // read gives none too, with why in `failure` when given (emptied when it was read).
  QList<ImportSummary> recentImports(int limit, QString* failure = nullptr) const;
  // The latest jobs of the command line (an engine without a state file, whose keys of jobs carry a
  // part of their own after a "-"), newest first; `failure` as for recentImports.
  QList<ImportSummary> commandLineImports(int limit, QString* failure = nullptr) const;
  // The latest record with a digest of every copy under `destination`, main or backup, by path;
  // `failure` as for recentImports.
  QList<RecordedCopy> verifiedCopiesUnder(const QString& destination,
                                          QString* failure = nullptr) const;
  // For each key of a file of `volumeId`, its copies (main or backup) whose latest record is a
  // verified record of that very file: each copy's full path, digest and length.
  QList<QList<RecordedCopy>> verifiedCopiesOf(const QString& volumeId,
                                              const QList<SourceFileKey>& keys) const;
  // For each path on `volumeId`, whether the history holds a file at that path, of any size and
  // time: a file it holds under another size or time changed since it was imported.
  QList<bool> recordedPaths(const QString& volumeId, const QStringList& relativePaths) const;

  // The first of `count` sequence numbers for each day of capture in `needed` (an invalid date: a
  // day not known), handed out in one transaction, so that no other import, in this process or
  // another, is ever given one of them. Each day counts from 1. None when the database could not
  // be written, with why in `failure` when given.
  std::optional<QMap<QDate, qint64>> takeSequenceNumbers(const QMap<QDate, qint64>& needed,
                                                         QString* failure = nullptr) const;
  // Keeps with the job `jobId` the paths of the reports it left beside its copies, replacing any
  // kept before; false when that could not be written (a job with no records has no row to keep
  // them in, and that is no failure).
  bool recordReports(const QString& jobId, const QStringList& paths,
                     QString* failure = nullptr) const;

  // The names a job starting gives the files of `keys` (of `volumeId`, named by `nameTemplate`):
  // `render` makes them from the first sequence numbers of `needed` (as takeSequenceNumbers hands
  // them out), and they are kept with their files in the same transaction, so that the job run
  // again, or a later import of the same files, names each as this one did (recordedNames). An
  // empty name (a file that keeps its own) is not kept. None when the database could not be
  // written, with why in `failure` when given. `render` runs on the history's thread.
  std::optional<QStringList> giveNames(
      const QString& volumeId, const QString& nameTemplate, const QList<SourceFileKey>& keys,
      const QMap<QDate, qint64>& needed,
      const std::function<QStringList(const QMap<QDate, qint64>&)>& render,
      QString* failure = nullptr) const;
  // For each key of a file of `volumeId`, the name of its latest copy recorded by a job that named
  // its copies by `nameTemplate`, else the name a job gave it at its start; empty for a file
  // without either.
  QStringList recordedNames(const QString& volumeId, const QString& nameTemplate,
                            const QList<SourceFileKey>& keys) const;

  // Ends the history's thread once what was handed over to it has run, closing the database; a
  // later call starts it again. Blocks, so it is for the I/O pool: the ordered shutdowns call it,
  // so that no thread of the history outlives `main` (the last copy's going does the same).
  void stop() const;

  struct Database;

private:
  friend class ImportHistoryWriter;  // its batches go to the thread without a copy of the history

  QString m_path;
  std::shared_ptr<Database> m_database;  // shared by the copies of this ImportHistory
};

// One file a run copied, as the run names it: the writer works out its place on the volume and
// the copy's full path on the history's thread, off the event loop.
struct ImportedFile {
  QString source;  // the source file, as listed
  qint64 size = 0;
  qint64 modifiedUs = 0;  // the source's modification time, µs since the epoch
  QString copy;           // where the copy is: a full path, or one relative to the working folder
  QString sha256;         // the digest both sides were verified against; empty when not verified
  qint64 importedAtMs = 0;
  QString backupCopy;  // where the backup copy is, named as `copy` is; empty without one
};

// Writes a job's records as they come, in batches, one after the other on the history's thread:
// the caller never waits. A process killed loses at most the batch being written.
class ImportHistoryWriter final {
public:
  // Opens the database on the history's thread right away, so that the first batch finds it open.
  // The files come from `volume`.
  ImportHistoryWriter(std::shared_ptr<const ImportHistory> history, ImportedJob job,
                      VolumeIdentity volume);

  void add(ImportedFile file);
  // Hands what was added since the last call over; nothing when nothing was added.
  void flush();
  // Hands the rest over and completes when every batch has been written (or failed) and the
  // database's journal folded back into its file, so that the file alone holds the records.
  QCoro::Task<void> finish();
  qsizetype pending() const { return m_pending.size(); }
  // Why a batch handed over so far could not be written (the first such reason, "the disk is
  // full"); empty while every one was. Complete once `finish` has.
  const QString& failure() const;

  struct Queue;

private:
  static QCoro::Task<void> writeQueued(const std::shared_ptr<const ImportHistory>& history,
                                       const ImportedJob& job, const VolumeIdentity& volume,
                                       const std::shared_ptr<Queue>& queue);

  std::shared_ptr<const ImportHistory> m_history;
  ImportedJob m_job;
  VolumeIdentity m_volume;
  QList<ImportedFile> m_pending;
  std::shared_ptr<Queue> m_queue;
};

}  // namespace corvanta
