// The import history's look-ups: what it holds of a volume's files, of a job's, and the copies it
// holds as verified.

#include "services/history/import_history.h"

#include "platform/fs/file_ops.h"
#include "services/history/history_database.h"
#include "services/history/record_format.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include <algorithm>
#include <limits>
#include <optional>

namespace corvanta {

using import_history::Connection;
using import_history::copyPathFrom;
using import_history::Statement;
using import_history::storedCopyPath;
using import_history::withDatabase;

// Gives one answer per key, in order. A file counts as imported only when path, size and
// modification time all match a record of this volume, so the same path with another size counts
// as new.
QList<bool> ImportHistory::contains(const QString& volumeId,
                                    const QList<SourceFileKey>& keys) const {
  const QList<bool> none(keys.size(), false);
  // Without a database file nothing can be recorded, and the question is answered without opening
  // a connection.
  if (keys.isEmpty() || !file_ops::statPath(m_path).exists) {
    return none;
  }
  return withDatabase(*m_database, none, nullptr, [&](Connection& connection) {
    Statement volume = connection.statement("SELECT id FROM volumes WHERE identity = ?1");
    Statement query = connection.statement(
        "SELECT 1 FROM imported_files WHERE volume = ?1 AND relative_path = ?2"
        " AND size = ?3 AND modified_us = ?4");
    if (volume.get() == nullptr || query.get() == nullptr || !volume.bind(1, volumeId)) {
      connection.failedNatively();
      return none;
    }
    // `next` gives false both at the end and on an error; `failed` tells an unknown volume from a
    // query that broke.
    if (!volume.next()) {
      if (volume.failed()) {
        connection.failedNatively();
      }
      return none;  // nothing of this volume was ever imported
    }
    QList<bool> found;
    found.reserve(keys.size());
    // The volume's id is bound once for the whole loop: `hasRow` resets the statement but leaves
    // its values bound, so only parameters 2 to 4 change per key.
    if (!query.bind(1, volume.number(0))) {
      connection.failedNatively();
      return none;
    }
    for (const SourceFileKey& key : keys) {
      const bool bound = query.bindPath(2, key.relativePath) && query.bind(3, key.size) &&
                         query.bind(4, key.modifiedUs);
      // An error on one key is noted and answered with false, and the remaining keys are still
      // looked up. The append must happen in either case to keep the answers in step with `keys`.
      const std::optional<bool> held = bound ? query.hasRow() : std::nullopt;
      if (!held) {
        connection.failedNatively();
      }
      found.append(held.value_or(false));
    }
    return found;
  });
}

// Answers which of `keys` the given job itself has recorded. Unlike `contains`, it reads the job's
// records into memory in one pass and then compares, instead of running a query for each key.
QList<bool> ImportHistory::recordedByJob(const QString& jobId,
                                         const QList<SourceFileKey>& keys) const {
  const QList<bool> none(keys.size(), false);
  if (keys.isEmpty() || !file_ops::statPath(m_path).exists) {
    return none;
  }
  return withDatabase(*m_database, none, nullptr, [&](Connection& connection) {
    // The records have no index by job: they are read through once, and only for a job that has
    // some (one that comes back after an interruption).
    Statement job = connection.statement("SELECT id FROM jobs WHERE job_id = ?1 AND files > 0");
    Statement records =
        connection.statement("SELECT relative_path, size, modified_us FROM imports WHERE job = ?1");
    if (job.get() == nullptr || records.get() == nullptr || !job.bind(1, jobId)) {
      connection.failedNatively();
      return none;
    }
    // A job that is unknown or has no files yet ends here, before the records are stepped through.
    if (!job.next()) {
      if (job.failed()) {
        connection.failedNatively();
      }
      return none;
    }
    if (!records.bind(1, job.number(0))) {
      connection.failedNatively();
      return none;
    }
    // The value is a list because one path can be recorded more than once in a job, with another
    // size or time each time.
    QHash<QString, QList<std::pair<qint64, qint64>>> recorded;  // size and time, by path
    while (records.next()) {
      recorded[records.path(0)].append({records.number(1), records.number(2)});
    }
    // Half-read records would make recorded files look missing at random, so a failure answers
    // false for all of them.
    if (records.failed()) {
      connection.failedNatively();
      return none;
    }
    QList<bool> found;
    found.reserve(keys.size());
    for (const SourceFileKey& key : keys) {
      // A path without records gives an empty list, which contains nothing, so the answer is
      // false. Size and time must match as a pair from the same record.
      found.append(recorded.value(key.relativePath).contains({key.size, key.modifiedUs}));
    }
    return found;
  });
}

// Builds the keys from the files as they are on disk at the time of the call. One whose size or
// modification time has changed since its import therefore gets another key and is not found under
// it.
QList<bool> ImportHistory::holdsFiles(const VolumeIdentity& volume,
                                      const QStringList& files) const {
  QList<SourceFileKey> keys;
  keys.reserve(files.size());
  for (const QString& file : files) {
    const file_ops::FileStat stat = file_ops::statPath(file);
    keys.append({volumes::pathOnVolume(volume, file), stat.size, stat.modifiedUs});
  }
  return contains(volume.id, keys);
}

namespace {

// The imports that recorded files and pass `filter` (an SQL condition of our own, never outside
// text), the latest first.
QList<ImportSummary> importsWhere(ImportHistory::Database& database, const QString& path,
                                  const char* filter, int limit, QString* failure) {
  // Cleared here because the return for a missing database comes before `withDatabase` is reached;
  // an old message would otherwise look like the outcome of this call.
  if (failure != nullptr) {
    failure->clear();
  }
  if (!file_ops::statPath(path).exists) {
    return {};
  }
  // `filter` is put straight after a complete condition, so it must be empty or begin with " AND".
  // Jobs with the same last time are ordered by their id, which keeps the order and the cut made
  // by the limit the same from call to call.
  const std::string sql =
      std::string(
          "SELECT job_id, source, destination, volume, volume_label, files,"
          " bytes, verified_files, first_at, last_at, report FROM jobs WHERE files > 0") +
      filter + " ORDER BY last_at DESC, job_id DESC LIMIT ?1";
  return withDatabase(database, QList<ImportSummary>{}, failure, [&](Connection& connection) {
    QList<ImportSummary> summaries;
    Statement query = connection.statement(sql.c_str());
    // The limit is a bound value and not part of the text. SQLite takes a negative one as no
    // limit, and 0 gives no rows.
    if (query.get() == nullptr || !query.bind(1, qint64(limit))) {
      connection.failedNatively();
      return summaries;
    }
    while (query.next()) {
      ImportSummary summary;
      // Source and destination are read with `path`, since they can be stored as bytes; the other
      // columns are plain text.
      summary.job = {query.text(0), query.path(1), query.path(2), query.text(3), query.text(4)};
      summary.files = query.number(5);
      summary.bytes = query.number(6);
      summary.verifiedFiles = query.number(7);
      summary.firstAtMs = query.number(8);
      summary.lastAtMs = query.number(9);
      // The list `recordReports` stored. A NULL or anything that is not a JSON array parses to an
      // empty array, so the summary simply has no reports.
      for (const QJsonValue report : QJsonDocument::fromJson(query.text(10).toUtf8()).array()) {
        summary.reports.append(report.toString());
      }
      summaries.append(summary);
    }
    // Summaries read before the error are still returned, where `verifiedCopiesUnder` would return
    // none.
    if (query.failed()) {
      connection.failedNatively();
    }
    return summaries;
  });
}

}  // namespace

// With an empty filter, jobs of the app and of the command line come back together, and the limit
// counts both.
QList<ImportSummary> ImportHistory::recentImports(int limit, QString* failure) const {
  return importsWhere(*m_database, m_path, "", limit, failure);
}

// The command line's engine keys its jobs with a random part after a "-"; the app's are bare ids.
QList<ImportSummary> ImportHistory::commandLineImports(int limit, QString* failure) const {
  // `instr` gives the position of the "-" counted from 1, or 0 without one: "run-4f2a" gives 4 and
  // passes, "run4f2a" gives 0 and does not.
  return importsWhere(*m_database, m_path, " AND instr(job_id, '-') > 0", limit, failure);
}

// Returns the copies, backups included, that lie below the folder and whose latest record has a
// digest, ordered by path because they are gathered in a QMap.
QList<RecordedCopy> ImportHistory::verifiedCopiesUnder(const QString& destination,
                                                       QString* failure) const {
  if (failure != nullptr) {
    failure->clear();
  }
  if (!file_ops::statPath(m_path).exists) {
    return {};
  }
  // The folder's own path and what lies under it, compared as text.
  QString under = QDir::cleanPath(destination);
  // The closing separator keeps folders with a common beginning apart: "/vol/A" becomes "/vol/A/",
  // which "/vol/AB/x.mov" does not start with. A root such as "/" ends with one already.
  if (!under.endsWith(QLatin1Char('/'))) {
    under += QLatin1Char('/');
  }
  return withDatabase(*m_database, QList<RecordedCopy>{}, failure, [&](Connection& connection) {
    // The latest record of each copy decides, with or without a digest: the records are read in
    // the order they were made, each one replacing what an earlier one said of its copy.
    Statement query = connection.statement(
        "SELECT j.destination, i.copy_path, i.sha256, i.size, i.backup_copy_path FROM imports i"
        " JOIN jobs j ON j.id = i.job ORDER BY i.imported_at, i.rowid");
    if (query.get() == nullptr) {
      connection.failedNatively();
      return QList<RecordedCopy>{};
    }
    QMap<QString, RecordedCopy> latest;
    // The folder is worked out again only when the destination differs from the row before, which
    // saves cleaning the same path for each file of a job. Both start empty, which is also what
    // `copyFolder` gives for an empty destination. This `destination` is the job's and hides the
    // parameter; the folder asked for is in `under`.
    QString destination;
    QString folder;
    while (query.next()) {
      if (const QString jobDestination = query.path(0); jobDestination != destination) {
        destination = jobDestination;
        folder = import_history::copyFolder(destination);
      }
      const QString copy = copyPathFrom(folder, query.path(1));
      // A backup's path is taken as it was stored, without the job's folder in front, because that
      // folder belongs to the main copy. NULL means that no backup was recorded.
      const QString backup = query.isNull(4) ? QString() : query.path(4);
      for (const QString& path : {copy, backup}) {
        if (!path.isEmpty() && path.startsWith(under)) {
          // Records without a digest go in too: they have to replace an older verified record of
          // the same path. Leaving them out here would bring back a digest that no longer
          // describes the copy.
          latest.insert(path, {path, query.digest(2), query.number(3)});
        }
      }
    }
    if (query.failed()) {
      connection.failedNatively();
      return QList<RecordedCopy>{};
    }
    QList<RecordedCopy> copies;
    for (const RecordedCopy& copy : std::as_const(latest)) {
      // Only now, with the last record of each path known, are the unverified ones left out.
      if (!copy.sha256.isEmpty()) {
        copies.append(copy);
      }
    }
    return copies;
  });
}

// The outer list runs parallel to `keys`; each inner list holds the verified copies and backups of
// that file, and is empty when there are none or the look-up fails.
QList<QList<RecordedCopy>> ImportHistory::verifiedCopiesOf(const QString& volumeId,
                                                           const QList<SourceFileKey>& keys) const {
  const QList<QList<RecordedCopy>> none(keys.size());
  if (keys.isEmpty() || !file_ops::statPath(m_path).exists) {
    return none;
  }
  const auto keyText = [](const QString& path, qint64 size, qint64 modifiedUs) {
    return path + QChar(0) + QString::number(size) + QChar(0) + QString::number(modifiedUs);
  };
  QHash<QString, qsizetype> indexOf;
  for (qsizetype i = 0; i < keys.size(); ++i) {
    // For a key given twice, the later index takes all the copies and the earlier one keeps an
    // empty list.
    indexOf.insert(keyText(keys[i].relativePath, keys[i].size, keys[i].modifiedUs), i);
  }
  return withDatabase(*m_database, none, nullptr, [&](Connection& connection) {
    // The latest record of each copy decides, as for `verifiedCopiesUnder`: a copy written over
    // since, by another file or unverified, is not taken on an older record.
    Statement query = connection.statement(
        "SELECT j.destination, j.volume, i.relative_path, i.size, i.modified_us, i.copy_path,"
        " i.sha256, i.backup_copy_path FROM imports i JOIN jobs j ON j.id = i.job"
        " ORDER BY i.imported_at, i.rowid");
    if (query.get() == nullptr) {
      connection.failedNatively();
      return none;
    }
    struct Latest {
      // -1 stands for a record that is unverified, of another volume, or of a file not asked for.
      qsizetype key = -1;  // the key of the file the latest record is a verified record of
      RecordedCopy copy;
    };
    QHash<QString, Latest> latest;
    QString destination;
    QString folder;
    while (query.next()) {
      if (const QString jobDestination = query.path(0); jobDestination != destination) {
        destination = jobDestination;
        folder = import_history::copyFolder(destination);
      }
      const QString digest = query.digest(6);
      // A record that does not qualify is kept with -1 and not skipped. Say key 0 was copied to
      // "/b/x.mov" and verified, and another file was later written to that path: the second
      // record changes the entry from 0 to -1, so the path is not reported for key 0.
      const qsizetype key =
          digest.isEmpty() || query.text(1) != volumeId
              ? -1
              : indexOf.value(keyText(query.path(2), query.number(3), query.number(4)), -1);
      const QString copy = copyPathFrom(folder, query.path(5));
      const QString backup = query.isNull(7) ? QString() : query.path(7);
      for (const QString& path : {copy, backup}) {
        if (!path.isEmpty()) {
          latest.insert(path, {key, {path, digest, query.number(3)}});
        }
      }
    }
    if (query.failed()) {
      connection.failedNatively();
      return none;
    }
    QList<QList<RecordedCopy>> found = none;
    // A QHash has no fixed order, so neither have the copies within one inner list.
    for (const Latest& copy : std::as_const(latest)) {
      if (copy.key >= 0) {
        found[copy.key].append(copy.copy);
      }
    }
    return found;
  });
}

// Asks by path alone: a recorded path counts whatever size or time it had, where `contains` wants
// all three to match.
QList<bool> ImportHistory::recordedPaths(const QString& volumeId,
                                         const QStringList& relativePaths) const {
  const QList<bool> none(relativePaths.size(), false);
  if (relativePaths.isEmpty() || !file_ops::statPath(m_path).exists) {
    return none;
  }
  return withDatabase(*m_database, none, nullptr, [&](Connection& connection) {
    Statement volume = connection.statement("SELECT id FROM volumes WHERE identity = ?1");
    // The path is the second column of the key: the look-up reads the index, never the rows.
    Statement query = connection.statement(
        "SELECT 1 FROM imported_files WHERE volume = ?1 AND relative_path = ?2 LIMIT 1");
    if (volume.get() == nullptr || query.get() == nullptr || !volume.bind(1, volumeId)) {
      connection.failedNatively();
      return none;
    }
    if (!volume.next()) {
      if (volume.failed()) {
        connection.failedNatively();
      }
      return none;
    }
    if (!query.bind(1, volume.number(0))) {
      connection.failedNatively();
      return none;
    }
    QList<bool> found;
    found.reserve(relativePaths.size());
    for (const QString& path : relativePaths) {
      // A path that cannot be bound and a query that fails both become nothing, which is noted and
      // answered as false, so the list keeps one answer per path.
      const std::optional<bool> held = query.bindPath(2, path) ? query.hasRow() : std::nullopt;
      if (!held) {
        connection.failedNatively();
      }
      found.append(held.value_or(false));
    }
    return found;
  });
}

// Replaces the job's whole list of reports, so `paths` must hold the earlier ones too if they are
// to stay. A job id without a row is no failure: the update then changes nothing and the result is
// true.
bool ImportHistory::recordReports(const QString& jobId, const QStringList& paths,
                                  QString* failure) const {
  return withDatabase(*m_database, false, failure, [&](Connection& connection) {
    Statement update = connection.statement("UPDATE jobs SET report = ?2 WHERE job_id = ?1");
    // A JSON list: a path may hold any character but NUL.
    const QByteArray list =
        QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
    if (update.get() == nullptr || !update.bind(1, jobId) ||
        !update.bind(2, QString::fromUtf8(list)) || !update.run()) {
      return connection.failedNatively();
    }
    return true;
  });
}

}  // namespace corvanta
