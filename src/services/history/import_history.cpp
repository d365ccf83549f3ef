#include "services/history/import_history.h"

#include "platform/app_data.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/paths.h"
#include "services/history/history_thread.h"
#include "services/history/record_format.h"

#include <QDebug>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QVariant>

#include <algorithm>
#include <coroutine>
#include <limits>
#include <optional>
#include <vector>

namespace corvanta {
namespace {

using import_history::Connection;
using import_history::copyPathFrom;
using import_history::HistoryThread;
using import_history::Statement;
using import_history::storedCopyPath;
using import_history::Unreadable;

}  // namespace

// What every copy of an ImportHistory shares: the database's path and the thread that uses it.
// When the last copy goes, the thread closes the database (leaving its journal, see Connection)
// and ends. No task handed to the thread holds a copy: the last one never goes on the thread.
struct ImportHistory::Database {
  explicit Database(QString databasePath) : path(std::move(databasePath)) {}

  const QString path;
  HistoryThread thread;
};

namespace {

// Runs `work` with the connection to the database of `database`, on the history's thread; a
// database found unreadable on the way is set aside and the work tried once more on a new one. What
// still fails, or a database the history leaves alone, gives `fallback`. `failure`, when given, is
// set to why the work failed (the reason of the connection's latest failure during it, or why the
// history leaves the database alone), or emptied when nothing did.
template <typename Result, typename Work>
Result withDatabase(ImportHistory::Database& database, const Result& fallback, QString* failure,
                    const Work& work) {
  const auto failed = [failure](const QString& reason) {
    if (failure != nullptr) {
      *failure = reason;
    }
  };
  const QString& path = database.path;
  HistoryThread& thread = database.thread;
  auto attempts = [&]() -> Result {
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        Connection& connection = thread.connection(path);
        try {
          connection.clearFailure();
          Result result = work(connection);
          failed(connection.lastFailure());
          return result;
        } catch (const Unreadable&) {
          thread.keepAside(path);
        }
      } catch (const import_history::Off& off) {
        failed(off.reason());  // logged once, when the history began to leave it alone
        return fallback;
      } catch (const std::exception& error) {
        qWarning().noquote() << "Import history:" << error.what();
        failed(QString::fromUtf8(error.what()));
        return fallback;
      }
    }
    failed(QStringLiteral("its file is damaged"));
    return fallback;
  };
  return thread.call(attempts);
}

// The job's row, made when the job is new: its number and the destination its records' copy paths
// are kept under (the first one recorded for the job), and the number of its volume.
struct JobRow {
  qint64 id = 0;
  QString destination;
  qint64 volume = 0;
};

std::optional<JobRow> jobRow(Connection& connection, const ImportedJob& job) {
  Statement insertVolume =
      connection.statement("INSERT OR IGNORE INTO volumes (identity) VALUES (?1)");
  Statement volume = connection.statement("SELECT id FROM volumes WHERE identity = ?1");
  Statement insert = connection.statement(
      "INSERT OR IGNORE INTO jobs (job_id, source, destination, volume, volume_label)"
      " VALUES (?1, ?2, ?3, ?4, ?5)");
  Statement select = connection.statement("SELECT id, destination FROM jobs WHERE job_id = ?1");
  const bool found = insertVolume.get() != nullptr && insertVolume.bind(1, job.volumeId) &&
                     insertVolume.run() && volume.get() != nullptr &&
                     volume.bind(1, job.volumeId) && volume.next() && insert.get() != nullptr &&
                     insert.bind(1, job.jobId) && insert.bindPath(2, job.source) &&
                     insert.bindPath(3, job.destination) && insert.bind(4, job.volumeId) &&
                     insert.bind(5, job.volumeLabel) && insert.run() && select.get() != nullptr &&
                     select.bind(1, job.jobId) && select.next();
  if (!found) {
    connection.failedNatively();
    return std::nullopt;
  }
  return JobRow{select.number(0), select.path(1), volume.number(0)};
}

// Inserts the records, and their files where they are new, with statements run once for each, and
// adds them to the job's counts.
bool insertRecords(Connection& connection, const JobRow& job, const QList<ImportRecord>& records) {
  Statement insert = connection.statement(
      "INSERT INTO imports (job, relative_path, size, modified_us, copy_path, sha256,"
      " imported_at, backup_copy_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  Statement file = connection.statement(
      "INSERT OR IGNORE INTO imported_files (volume, relative_path, size, modified_us)"
      " VALUES (?1, ?2, ?3, ?4)");
  // The job and its volume, the same in every row, are bound once.
  if (insert.get() == nullptr || file.get() == nullptr || !insert.bind(1, job.id) ||
      !file.bind(1, job.volume)) {
    return connection.failedNatively();
  }
  const QString folder = import_history::copyFolder(job.destination);
  qint64 bytes = 0;
  qint64 verified = 0;
  qint64 first = std::numeric_limits<qint64>::max();
  qint64 last = std::numeric_limits<qint64>::min();
  for (const ImportRecord& record : records) {
    const bool bound =
        insert.bindPath(2, record.relativePath) && insert.bind(3, record.size) &&
        insert.bind(4, record.modifiedUs) &&
        insert.bindPath(5, storedCopyPath(folder, record.copyPath)) &&
        insert.bindDigest(6, record.sha256) && insert.bind(7, record.importedAtMs) &&
        (record.backupCopyPath.isEmpty() ? insert.bindNull(8)
                                         : insert.bindPath(8, record.backupCopyPath));
    if (!bound || !insert.run() || !file.bindPath(2, record.relativePath) ||
        !file.bind(3, record.size) || !file.bind(4, record.modifiedUs) || !file.run()) {
      return connection.failedNatively();
    }
    bytes += record.size;
    verified += record.sha256.isEmpty() ? 0 : 1;
    first = std::min(first, record.importedAtMs);
    last = std::max(last, record.importedAtMs);
  }
  Statement count = connection.statement(
      "UPDATE jobs SET files = files + ?2, bytes = bytes + ?3,"
      " verified_files = verified_files + ?4, first_at = min(coalesce(first_at, ?5), ?5),"
      " last_at = max(coalesce(last_at, ?6), ?6) WHERE id = ?1");
  const bool counted = count.get() != nullptr && count.bind(1, job.id) &&
                       count.bind(2, qint64(records.size())) && count.bind(3, bytes) &&
                       count.bind(4, verified) && count.bind(5, first) && count.bind(6, last) &&
                       count.run();
  return counted || connection.failedNatively();
}

// Writes the records in one transaction (see ImportHistory::write).
bool writeRecords(ImportHistory::Database& database, const ImportedJob& job,
                  const QList<ImportRecord>& records, QString* failure) {
  if (failure != nullptr) {
    failure->clear();
  }
  if (records.isEmpty()) {
    return true;
  }
  const bool written = withDatabase(database, false, failure, [&](Connection& connection) {
    if (!connection.begin()) {
      return connection.failedNatively();
    }
    try {
      const std::optional<JobRow> row = jobRow(connection, job);
      if (row && insertRecords(connection, *row, records)) {
        if (connection.commit()) {
          return true;
        }
        connection.failedNatively();  // why the commit failed
      }
    } catch (...) {
      connection.rollback();  // the connection stays open for the next call
      throw;
    }
    connection.rollback();
    return false;
  });
  if (!written && failure != nullptr && failure->isEmpty()) {
    *failure = QStringLiteral("its file cannot be written");
  }
  return written;
}

}  // namespace

ImportHistory::ImportHistory(QString databasePath)
    : m_path(std::move(databasePath)), m_database(std::make_shared<Database>(m_path)) {}

QString ImportHistory::defaultPath() {
  return joinPath(appDataDir(), QStringLiteral("import_history.sqlite3"));
}

bool ImportHistory::write(const ImportedJob& job, const QList<ImportRecord>& records,
                          QString* failure) const {
  return writeRecords(*m_database, job, records, failure);
}

void ImportHistory::stop() const {
  m_database->thread.stop();
}

QList<bool> ImportHistory::contains(const QString& volumeId,
                                    const QList<SourceFileKey>& keys) const {
  const QList<bool> none(keys.size(), false);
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
    if (!volume.next()) {
      if (volume.failed()) {
        connection.failedNatively();
      }
      return none;  // nothing of this volume was ever imported
    }
    QList<bool> found;
    found.reserve(keys.size());
    if (!query.bind(1, volume.number(0))) {
      connection.failedNatively();
      return none;
    }
    for (const SourceFileKey& key : keys) {
      const bool bound = query.bindPath(2, key.relativePath) && query.bind(3, key.size) &&
                         query.bind(4, key.modifiedUs);
      const std::optional<bool> held = bound ? query.hasRow() : std::nullopt;
      if (!held) {
        connection.failedNatively();
      }
      found.append(held.value_or(false));
    }
    return found;
  });
}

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
    QHash<QString, QList<std::pair<qint64, qint64>>> recorded;  // size and time, by path
    while (records.next()) {
      recorded[records.path(0)].append({records.number(1), records.number(2)});
    }
    if (records.failed()) {
      connection.failedNatively();
      return none;
    }
    QList<bool> found;
    found.reserve(keys.size());
    for (const SourceFileKey& key : keys) {
      found.append(recorded.value(key.relativePath).contains({key.size, key.modifiedUs}));
    }
    return found;
  });
}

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

QList<ImportSummary> ImportHistory::recentImports(int limit, QString* failure) const {
  if (failure != nullptr) {
    failure->clear();
  }
  if (!file_ops::statPath(m_path).exists) {
    return {};
  }
  return withDatabase(*m_database, QList<ImportSummary>{}, failure, [&](Connection& connection) {
    QList<ImportSummary> summaries;
    Statement query = connection.statement(
        "SELECT job_id, source, destination, volume, volume_label, files, bytes,"
        " verified_files, first_at, last_at FROM jobs WHERE files > 0"
        " ORDER BY last_at DESC, job_id DESC LIMIT ?1");
    if (query.get() == nullptr || !query.bind(1, qint64(limit))) {
      connection.failedNatively();
      return summaries;
    }
    while (query.next()) {
      ImportSummary summary;
      summary.job = {query.text(0), query.path(1), query.path(2), query.text(3), query.text(4)};
      summary.files = query.number(5);
      summary.bytes = query.number(6);
      summary.verifiedFiles = query.number(7);
      summary.firstAtMs = query.number(8);
      summary.lastAtMs = query.number(9);
      summaries.append(summary);
    }
    if (query.failed()) {
      connection.failedNatively();
    }
    return summaries;
  });
}

QList<ImportSummary> ImportHistory::commandLineImports(int limit, QString* failure) const {
  if (failure != nullptr) {
    failure->clear();
  }
  if (!file_ops::statPath(m_path).exists) {
    return {};
  }
  return withDatabase(*m_database, QList<ImportSummary>{}, failure, [&](Connection& connection) {
    QList<ImportSummary> summaries;
    Statement query = connection.statement(
        "SELECT job_id, source, destination, volume, volume_label, files, bytes,"
        " verified_files, first_at, last_at FROM jobs WHERE files > 0 AND instr(job_id, '-') > 0"
        " ORDER BY last_at DESC, job_id DESC LIMIT ?1");
    if (query.get() == nullptr || !query.bind(1, qint64(limit))) {
      connection.failedNatively();
      return summaries;
    }
    while (query.next()) {
      ImportSummary summary;
      summary.job = {query.text(0), query.path(1), query.path(2), query.text(3), query.text(4)};
      summary.files = query.number(5);
      summary.bytes = query.number(6);
      summary.verifiedFiles = query.number(7);
      summary.firstAtMs = query.number(8);
      summary.lastAtMs = query.number(9);
      summaries.append(summary);
    }
    if (query.failed()) {
      connection.failedNatively();
    }
    return summaries;
  });
}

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
    QString destination;
    QString folder;
    while (query.next()) {
      if (const QString jobDestination = query.path(0); jobDestination != destination) {
        destination = jobDestination;
        folder = import_history::copyFolder(destination);
      }
      const QString copy = copyPathFrom(folder, query.path(1));
      const QString backup = query.isNull(4) ? QString() : query.path(4);
      for (const QString& path : {copy, backup}) {
        if (!path.isEmpty() && path.startsWith(under)) {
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
      if (!copy.sha256.isEmpty()) {
        copies.append(copy);
      }
    }
    return copies;
  });
}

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
    for (const Latest& copy : std::as_const(latest)) {
      if (copy.key >= 0) {
        found[copy.key].append(copy.copy);
      }
    }
    return found;
  });
}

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
      const std::optional<bool> held = query.bindPath(2, path) ? query.hasRow() : std::nullopt;
      if (!held) {
        connection.failedNatively();
      }
      found.append(held.value_or(false));
    }
    return found;
  });
}

struct ImportHistoryWriter::Queue {
  QList<QList<ImportedFile>> batches;
  bool writing = false;
  // Why the first batch that failed was not written.
  QString failure;
  bool written = false;  // a batch was handed over since the journal was last folded back
  std::vector<std::coroutine_handle<>> waiting;  // finish() calls awaiting the last batch
};

namespace {

// The records of a batch of files from `volume`.
QList<ImportRecord> recordsOf(const VolumeIdentity& volume, const QList<ImportedFile>& files) {
  QList<ImportRecord> records;
  records.reserve(files.size());
  const QDir current = QDir::current();
  const auto fullPath = [&current](const QString& path) {
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : current.absoluteFilePath(path));
  };
  for (const ImportedFile& file : files) {
    records.append({volumes::pathOnVolume(volume, file.source), file.size, file.modifiedUs,
                    fullPath(file.copy), file.sha256, file.importedAtMs,
                    file.backupCopy.isEmpty() ? QString() : fullPath(file.backupCopy)});
  }
  return records;
}

// Writes a batch on the history's thread; the awaiting coroutine resumes on the event loop
// afterwards. The batch goes along with the work, so that its files are let go on that thread too.
class BatchWritten final {
public:
  // `database` is the history's, which the awaiting coroutine holds on to.
  BatchWritten(ImportHistory::Database& database, const ImportedJob& job,
               const VolumeIdentity& volume, QList<ImportedFile> batch)
      : m_database(database), m_job(job), m_volume(volume), m_batch(std::move(batch)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The reason is set on the history's thread before the awaiting coroutine is resumed.
    m_database.thread.post([database = &m_database, job = m_job, volume = m_volume,
                            batch = std::move(m_batch), handle, failure = &m_failure] {
      try {
        writeRecords(*database, job, recordsOf(volume, batch), failure);
      } catch (...) {
        qWarning() << "Import history: a batch of records could not be written";
        *failure = QStringLiteral("its records could not be written");
      }
      detail::resumeOnEventLoop(handle);
    });
  }
  // Why the batch was not written; empty when it was.
  QString await_resume() const { return m_failure; }

private:
  ImportHistory::Database& m_database;
  ImportedJob m_job;
  VolumeIdentity m_volume;
  QList<ImportedFile> m_batch;
  QString m_failure;
};

}  // namespace

ImportHistoryWriter::ImportHistoryWriter(std::shared_ptr<const ImportHistory> history,
                                         ImportedJob job, VolumeIdentity volume)
    : m_history(std::move(history)),
      m_job(std::move(job)),
      m_volume(std::move(volume)),
      m_queue(std::make_shared<Queue>()) {
  // Opened (and its file asked into the cache) while the import lists and measures its source.
  // The task holds no copy of the history: the thread runs it before it ends.
  ImportHistory::Database& database = *m_history->m_database;
  database.thread.post([database = &database] {
    withDatabase(*database, false, nullptr, [](Connection&) { return true; });
  });
}

void ImportHistoryWriter::add(ImportedFile file) {
  m_pending.append(std::move(file));
}

void ImportHistoryWriter::flush() {
  if (m_pending.isEmpty()) {
    return;
  }
  const qsizetype size = m_pending.size();
  m_queue->batches.append(std::move(m_pending));
  m_queue->written = true;
  m_pending = QList<ImportedFile>();
  m_pending.reserve(size);  // the next batch is likely as large
  if (!m_queue->writing) {
    m_queue->writing = true;
    writeQueued(m_history, m_job, m_volume, m_queue);  // not awaited: finish(), by the queue
  }
}

QCoro::Task<void> ImportHistoryWriter::writeQueued(
    const std::shared_ptr<const ImportHistory>& historyArgument, const ImportedJob& jobArgument,
    const VolumeIdentity& volumeArgument, const std::shared_ptr<Queue>& queueArgument) {
  // Copied before the first suspension: the writer outlives the object that started it.
  const std::shared_ptr<const ImportHistory> history = historyArgument;
  const ImportedJob job = jobArgument;
  const VolumeIdentity volume = volumeArgument;
  const std::shared_ptr<Queue> queue = queueArgument;
  while (!queue->batches.isEmpty()) {
    BatchWritten written(*history->m_database, job, volume, queue->batches.takeFirst());
    const QString failure = co_await written;
    if (queue->failure.isEmpty()) {
      queue->failure = failure;
    }
  }
  queue->writing = false;
  const std::vector<std::coroutine_handle<>> waiting = std::exchange(queue->waiting, {});
  for (const std::coroutine_handle<> handle : waiting) {
    detail::resumeOnEventLoop(handle);
  }
}

namespace {

// Resumes the awaiting coroutine once the queue has no batch left to write.
class QueueDrained {
public:
  explicit QueueDrained(std::vector<std::coroutine_handle<>>& waiting, bool writing)
      : m_waiting(waiting), m_writing(writing) {}
  bool await_ready() const noexcept { return !m_writing; }
  void await_suspend(std::coroutine_handle<> handle) { m_waiting.push_back(handle); }
  void await_resume() const noexcept {}

private:
  std::vector<std::coroutine_handle<>>& m_waiting;
  bool m_writing;
};

// Folds the journal back into the file on the history's thread (Connection::checkpoint); the
// awaiting coroutine resumes on the event loop afterwards.
class JournalFolded final {
public:
  // `database` as for BatchWritten.
  explicit JournalFolded(ImportHistory::Database& database) : m_database(database) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    m_database.thread.post([database = &m_database, handle] {
      try {
        withDatabase(*database, false, nullptr, [](Connection& connection) {
          connection.checkpoint();
          return true;
        });
      } catch (...) {
        qWarning() << "Import history: the journal could not be folded back";
      }
      detail::resumeOnEventLoop(handle);
    });
  }
  void await_resume() const noexcept {}

private:
  ImportHistory::Database& m_database;
};

}  // namespace

const QString& ImportHistoryWriter::failure() const {
  return m_queue->failure;
}

QCoro::Task<void> ImportHistoryWriter::finish() {
  flush();
  const std::shared_ptr<Queue> queue = m_queue;
  const std::shared_ptr<const ImportHistory> history = m_history;
  co_await QueueDrained(queue->waiting, queue->writing);
  // The import's records go into the file itself, which a copy of it alone then holds: the
  // journal beside it is folded back into it as far as no other connection still reads it.
  if (queue->written && !queue->writing) {
    queue->written = false;
    JournalFolded folded(*history->m_database);
    co_await folded;
  }
}

}  // namespace corvanta
