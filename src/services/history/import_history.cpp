#include "services/history/import_history.h"

#include "platform/app_data.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/paths.h"
#include "services/history/history_thread.h"

#include <QDebug>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <coroutine>
#include <optional>
#include <vector>

namespace corvanta {
namespace {

using import_history::Connection;
using import_history::HistoryThread;
using import_history::Unreadable;

// Runs `work` with the connection to the database at `path`, on the history's thread; a database
// found unreadable on the way is set aside and the work tried once more on a new one. What still
// fails gives `fallback`.
template <typename Result, typename Work>
Result withDatabase(const QString& path, const Result& fallback, const Work& work) {
  auto attempts = [&]() -> Result {
    HistoryThread& thread = HistoryThread::instance();
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        Connection& connection = thread.connection(path);
        try {
          return work(connection);
        } catch (const Unreadable&) {
          connection.keepAside();
          thread.close(path);
        }
      } catch (const std::exception& error) {
        qWarning().noquote() << "Import history:" << error.what();
        return fallback;
      }
    }
    return fallback;
  };
  return HistoryThread::instance().call(attempts);
}

// Qt binds a null text as SQL NULL: an empty one is written as "" instead.
QString notNull(const QString& text) {
  return text.isNull() ? QStringLiteral("") : text;
}

bool insertJob(Connection& connection, const ImportedJob& job) {
  QSqlQuery query(connection.db());
  query.prepare(QStringLiteral(
      "INSERT OR IGNORE INTO jobs (job_id, source, destination, volume, volume_label)"
      " VALUES (?, ?, ?, ?, ?)"));
  for (const QString* text :
       {&job.jobId, &job.source, &job.destination, &job.volumeId, &job.volumeLabel}) {
    query.addBindValue(notNull(*text));
  }
  return connection.run(query);
}

// A statement of SQLite's own, finalized when it goes.
class Statement final {
public:
  Statement(sqlite3* connection, const char* text) {
    if (connection != nullptr) {
      sqlite3_prepare_v2(connection, text, -1, &m_statement, nullptr);
    }
  }
  ~Statement() { sqlite3_finalize(m_statement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return m_statement; }

  // Binds a text in UTF-8, the database's own encoding, which Qt converts to faster than SQLite
  // would; an empty text is "", never NULL.
  bool bind(int index, const QString& text) {
    if (index < 1 || index >= maxIndex) {
      return false;
    }
    QByteArray& utf8 = m_texts[index];
    utf8 = text.toUtf8();
    return sqlite3_bind_text(m_statement, index, utf8.isNull() ? "" : utf8.constData(),
                             int(utf8.size()), SQLITE_STATIC) == SQLITE_OK;
  }
  bool bind(int index, qint64 number) {
    return sqlite3_bind_int64(m_statement, index, number) == SQLITE_OK;
  }
  bool bindNull(int index) { return sqlite3_bind_null(m_statement, index) == SQLITE_OK; }
  // Runs the statement once, for the values bound; they stay bound for the next run.
  bool run() {
    const int code = sqlite3_step(m_statement);
    sqlite3_reset(m_statement);
    return code == SQLITE_DONE;
  }
  // Runs a query once: whether it gives a row; nothing when it fails.
  std::optional<bool> hasRow() {
    const int code = sqlite3_step(m_statement);
    sqlite3_reset(m_statement);
    if (code == SQLITE_ROW || code == SQLITE_DONE) {
      return code == SQLITE_ROW;
    }
    return std::nullopt;
  }

private:
  static constexpr int maxIndex = 10;

  sqlite3_stmt* m_statement = nullptr;
  QByteArray m_texts[maxIndex];  // what each text parameter is bound to, kept until bound again
};

// Inserts the records with one statement of SQLite's own, run once for each: binding through Qt
// would cost more than the insert (it formats a name for every value and looks it up). The same
// goes for the look-ups of `contains`.
bool insertRecords(Connection& connection, const ImportedJob& job,
                   const QList<ImportRecord>& records) {
  Statement insert(connection.handle(),
                   "INSERT INTO imports (volume, relative_path, size, modified_us, copy_path,"
                   " sha256, job_id, imported_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  // The job's values, the same in every row, are bound once.
  if (insert.get() == nullptr || !insert.bind(1, job.volumeId) || !insert.bind(7, job.jobId)) {
    return connection.failedNatively();
  }
  for (const ImportRecord& record : records) {
    const bool bound =
        insert.bind(2, record.relativePath) && insert.bind(3, record.size) &&
        insert.bind(4, record.modifiedUs) && insert.bind(5, record.copyPath) &&
        (record.sha256.isEmpty() ? insert.bindNull(6) : insert.bind(6, record.sha256)) &&
        insert.bind(8, record.importedAtMs);
    if (!bound || !insert.run()) {
      return connection.failedNatively();
    }
  }
  return true;
}

}  // namespace

// What every copy of an ImportHistory shares: when the last goes, the history's thread closes the
// database (leaving its journal, see Connection).
struct ImportHistory::Database {
  explicit Database(QString databasePath) : path(std::move(databasePath)) {}
  ~Database() {
    HistoryThread& thread = HistoryThread::instance();
    if (!thread.isRunning()) {
      return;  // nothing was opened since the thread last ended
    }
    try {
      auto close = [&thread, this] { thread.close(path); };
      thread.call(close);
    } catch (const std::exception& error) {
      qWarning().noquote() << "Import history:" << error.what();
    }
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const QString path;
};

ImportHistory::ImportHistory(QString databasePath)
    : m_path(std::move(databasePath)), m_database(std::make_shared<Database>(m_path)) {}

QString ImportHistory::defaultPath() {
  return joinPath(appDataDir(), QStringLiteral("import_history.sqlite3"));
}

bool ImportHistory::write(const ImportedJob& job, const QList<ImportRecord>& records) const {
  if (records.isEmpty()) {
    return true;
  }
  return withDatabase(m_path, false, [&](Connection& connection) {
    QSqlDatabase& db = connection.db();
    if (!db.transaction()) {
      qWarning().noquote() << "Import history:" << db.lastError().text();
      return false;
    }
    try {
      if (insertJob(connection, job) && insertRecords(connection, job, records) && db.commit()) {
        return true;
      }
    } catch (...) {
      db.rollback();  // the connection stays open for the next call
      throw;
    }
    db.rollback();
    return false;
  });
}

QList<bool> ImportHistory::contains(const QString& volumeId,
                                    const QList<SourceFileKey>& keys) const {
  const QList<bool> none(keys.size(), false);
  if (keys.isEmpty() || !file_ops::statPath(m_path).exists) {
    return none;
  }
  return withDatabase(m_path, none, [&](Connection& connection) {
    Statement query(connection.handle(),
                    "SELECT 1 FROM imports WHERE volume = ?1 AND relative_path = ?2 AND size = ?3"
                    " AND modified_us = ?4 LIMIT 1");
    if (query.get() == nullptr || !query.bind(1, volumeId)) {
      connection.failedNatively();
      return none;
    }
    QList<bool> found;
    found.reserve(keys.size());
    for (const SourceFileKey& key : keys) {
      const bool bound = query.bind(2, key.relativePath) && query.bind(3, key.size) &&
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

QList<ImportSummary> ImportHistory::recentImports(int limit) const {
  if (!file_ops::statPath(m_path).exists) {
    return {};
  }
  return withDatabase(m_path, QList<ImportSummary>{}, [&](Connection& connection) {
    QList<ImportSummary> summaries;
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT j.job_id, j.source, j.destination, j.volume, j.volume_label, COUNT(*),"
        " SUM(i.size), COUNT(i.sha256), MIN(i.imported_at), MAX(i.imported_at)"
        " FROM jobs j JOIN imports i ON i.job_id = j.job_id"
        " GROUP BY j.job_id ORDER BY MAX(i.imported_at) DESC, j.job_id DESC LIMIT ?"));
    query.addBindValue(limit);
    if (!connection.run(query)) {
      return summaries;
    }
    while (query.next()) {
      ImportSummary summary;
      summary.job = {query.value(0).toString(), query.value(1).toString(),
                     query.value(2).toString(), query.value(3).toString(),
                     query.value(4).toString()};
      summary.files = query.value(5).toLongLong();
      summary.bytes = query.value(6).toLongLong();
      summary.verifiedFiles = query.value(7).toLongLong();
      summary.firstAtMs = query.value(8).toLongLong();
      summary.lastAtMs = query.value(9).toLongLong();
      summaries.append(summary);
    }
    return summaries;
  });
}

QList<RecordedCopy> ImportHistory::verifiedCopiesUnder(const QString& destination) const {
  if (!file_ops::statPath(m_path).exists) {
    return {};
  }
  // The folder's own path and what lies under it, compared as text: no pattern characters.
  QString under = QDir::cleanPath(destination);
  if (!under.endsWith(QLatin1Char('/'))) {
    under += QLatin1Char('/');
  }
  under = QDir::toNativeSeparators(under);
  return withDatabase(m_path, QList<RecordedCopy>{}, [&](Connection& connection) {
    QList<RecordedCopy> copies;
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    // The latest record of each copy decides, with or without a digest.
    query.prepare(QStringLiteral(
        "SELECT copy_path, sha256, size, MAX(imported_at) FROM imports"
        " WHERE substr(copy_path, 1, length(?)) = ? GROUP BY copy_path ORDER BY copy_path"));
    query.addBindValue(under);
    query.addBindValue(under);
    if (!connection.run(query)) {
      return copies;
    }
    while (query.next()) {
      if (!query.value(1).isNull()) {
        copies.append(
            {query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong()});
      }
    }
    return copies;
  });
}

struct ImportHistoryWriter::Queue {
  QList<QList<ImportedFile>> batches;
  bool writing = false;
  std::vector<std::coroutine_handle<>> waiting;  // finish() calls awaiting the last batch
};

namespace {

// The records of a batch of files from `volume`.
QList<ImportRecord> recordsOf(const VolumeIdentity& volume, const QList<ImportedFile>& files) {
  QList<ImportRecord> records;
  records.reserve(files.size());
  const QDir current = QDir::current();
  for (const ImportedFile& file : files) {
    const QString copy =
        QDir::isAbsolutePath(file.copy) ? file.copy : current.absoluteFilePath(file.copy);
    records.append({volumes::pathOnVolume(volume, file.source), file.size, file.modifiedUs,
                    QDir::cleanPath(copy), file.sha256, file.importedAtMs});
  }
  return records;
}

// Writes a batch on the history's thread; the awaiting coroutine resumes on the event loop
// afterwards. The batch goes along with the work, so that its files are let go on that thread too.
class BatchWritten final {
public:
  BatchWritten(const std::shared_ptr<const ImportHistory>& history, const ImportedJob& job,
               const VolumeIdentity& volume, QList<ImportedFile> batch)
      : m_history(history), m_job(job), m_volume(volume), m_batch(std::move(batch)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    HistoryThread::instance().post(
        [history = m_history, job = m_job, volume = m_volume, batch = std::move(m_batch), handle] {
          try {
            history->write(job, recordsOf(volume, batch));
          } catch (...) {
            qWarning() << "Import history: a batch of records could not be written";
          }
          detail::resumeOnEventLoop(handle);
        });
  }
  void await_resume() const noexcept {}

private:
  std::shared_ptr<const ImportHistory> m_history;
  ImportedJob m_job;
  VolumeIdentity m_volume;
  QList<ImportedFile> m_batch;
};

}  // namespace

ImportHistoryWriter::ImportHistoryWriter(std::shared_ptr<const ImportHistory> history,
                                         ImportedJob job, VolumeIdentity volume)
    : m_history(std::move(history)),
      m_job(std::move(job)),
      m_volume(std::move(volume)),
      m_queue(std::make_shared<Queue>()) {
  // Opened (and its file asked into the cache) while the import lists and measures its source.
  HistoryThread::instance().post([history = m_history] {
    withDatabase(history->path(), false, [](Connection&) { return true; });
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
  m_pending = QList<ImportedFile>();
  m_pending.reserve(size);  // the next batch is likely as large
  if (!m_queue->writing) {
    m_queue->writing = true;
    writeQueued(m_history, m_job, m_volume, m_queue);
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
    BatchWritten written(history, job, volume, queue->batches.takeFirst());
    co_await written;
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

}  // namespace

QCoro::Task<void> ImportHistoryWriter::finish() {
  flush();
  const std::shared_ptr<Queue> queue = m_queue;
  co_await QueueDrained(queue->waiting, queue->writing);
}

}  // namespace corvanta
