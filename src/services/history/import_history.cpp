#include "services/history/import_history.h"

#include "platform/app_data.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <coroutine>
#include <vector>

namespace corvanta {
namespace {

// The format this program writes (SQLite's user_version). A database of a later format is kept
// aside rather than written in a way that program would not expect.
constexpr int formatVersion = 1;

const char* const schema[] = {
    "CREATE TABLE IF NOT EXISTS jobs ("
    " job_id TEXT PRIMARY KEY, source TEXT NOT NULL, destination TEXT NOT NULL,"
    " volume TEXT NOT NULL, volume_label TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS imports ("
    " volume TEXT NOT NULL, relative_path TEXT NOT NULL, size INTEGER NOT NULL,"
    " modified_us INTEGER NOT NULL, copy_path TEXT NOT NULL, sha256 TEXT,"
    " job_id TEXT NOT NULL, imported_at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS imports_by_file"
    " ON imports (volume, relative_path, size, modified_us)",
    "CREATE INDEX IF NOT EXISTS imports_by_job ON imports (job_id)",
};

// One process uses the database one call at a time: the calls are short, and a database found
// unreadable is replaced by one caller while no other has it open. Other processes (the command
// line beside the app) are kept apart by SQLite's own locks.
QMutex& databaseMutex() {
  static QMutex mutex;
  return mutex;
}

// The databases whose whole content this process has checked, by path.
QSet<QString>& checkedDatabases() {
  static QSet<QString> checked;
  return checked;
}

// Whether a database file holds at least the pages its header counts (SQLite's file format: the
// page size at offset 16, the page count at 28, valid while the change counter at 24 equals the
// number at 92). An empty file is a new database.
bool isWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return true;  // SQLite says what is wrong with it
  }
  const QByteArray header = file.read(100);
  if (header.isEmpty()) {
    return true;
  }
  if (header.size() < 100) {
    return false;
  }
  const auto number = [&header](int offset, int bytes) {
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i) {
      value = (value << 8) | quint8(header[offset + i]);
    }
    return value;
  };
  const quint64 pageSize = number(16, 2) == 1 ? 65536 : number(16, 2);
  const quint64 pages = number(28, 4);
  if (number(24, 4) != number(92, 4) || pages == 0) {
    return true;  // a header SQLite no longer keeps up to date: it counts the pages itself
  }
  return quint64(file.size()) >= pages * pageSize;
}

// SQLite's codes for a file that is no database, or a damaged one.
bool isUnreadable(const QSqlError& error) {
  const int code = error.nativeErrorCode().toInt() & 0xff;
  return code == 11 /* SQLITE_CORRUPT */ || code == 26 /* SQLITE_NOTADB */;
}

// Qt binds a null text as SQL NULL: an empty one is written as "" instead.
QString notNull(const QString& text) {
  return text.isNull() ? QStringLiteral("") : text;
}

class Unreadable final : public std::exception {
public:
  const char* what() const noexcept override { return "the import history cannot be read"; }
};

// A connection of the calling thread, for one call, under the mutex.
class Connection final {
public:
  explicit Connection(const QString& path) : m_path(path) {
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("import-history-%1").arg(counter++);
    Opened opened = open();
    if (opened == Opened::unreadable) {
      keepAside();
      opened = open();
    }
    if (opened != Opened::ok) {
      close();
      throw std::runtime_error("the import history cannot be opened");
    }
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  QSqlDatabase& db() { return m_db; }

  // Runs a statement; an unreadable database throws, any other failure is logged and false.
  bool run(QSqlQuery& query) {
    if (query.exec()) {
      return true;
    }
    return failed(query.lastError());
  }
  bool run(const QString& statement) {
    QSqlQuery query(m_db);
    if (query.exec(statement)) {
      return true;
    }
    return failed(query.lastError());
  }

  // Sets the present file aside ("<name>.unreadable-<time>") with its journal, for a new one.
  void keepAside() {
    close();
    const QString aside = m_path + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = aside;
    for (int n = 2; file_ops::statPath(name).exists; ++n) {
      name = aside + QLatin1Char('-') + QString::number(n);
    }
    qWarning().noquote() << "The import history" << m_path << "cannot be read; it is kept as"
                         << name << "and a new one is started";
    try {
      file_ops::renameFile(m_path, name);
      for (const char* suffix : {"-wal", "-shm"}) {
        const QString journal = m_path + QLatin1StringView(suffix);
        if (file_ops::statPath(journal).exists) {
          file_ops::renameFile(journal, name + QLatin1StringView(suffix));
        }
      }
    } catch (const std::exception& error) {
      qWarning().noquote() << "Could not keep the import history aside:" << error.what();
    }
    checkedDatabases().remove(m_path);
  }

private:
  bool failed(const QSqlError& error) {
    if (isUnreadable(error)) {
      throw Unreadable();
    }
    qWarning().noquote() << "Import history:" << error.text();
    return false;
  }

  enum class Opened { ok, unreadable, failed };

  Opened failure(const QSqlError& error) {
    qWarning().noquote() << "Import history:" << error.text();
    return isUnreadable(error) ? Opened::unreadable : Opened::failed;
  }

  // Opens the database, made with the schema when new: unreadable when the file is no database of
  // a format this program knows, or a damaged one.
  Opened open() {
    close();
    file_ops::makeDirs(dirname(m_path));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(m_path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!m_db.open()) {
      return failure(m_db.lastError());
    }
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
      return failure(query.lastError());
    }
    const int found = query.value(0).toInt();
    query.finish();
    if (found > formatVersion) {
      return Opened::unreadable;
    }
    // A file cut short shows only where its missing pages are read, maybe in the middle of an
    // import: its header tells, once per process, without reading the rest.
    if (!checkedDatabases().contains(m_path)) {
      if (!isWhole(m_path)) {
        return Opened::unreadable;
      }
      checkedDatabases().insert(m_path);
    }
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
      return failure(query.lastError());
    }
    if (found < formatVersion) {
      for (const char* statement : schema) {
        if (!query.exec(QString::fromLatin1(statement))) {
          return failure(query.lastError());
        }
      }
      if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(formatVersion))) {
        return failure(query.lastError());
      }
    }
    return Opened::ok;
  }

  void close() {
    if (m_db.isValid()) {
      m_db.close();
      m_db = QSqlDatabase();
      QSqlDatabase::removeDatabase(m_name);
    }
  }

  QString m_path;
  QString m_name;
  QSqlDatabase m_db;
};

// Runs `work` with a connection; a database found unreadable on the way is set aside and the work
// tried once more on a new one. What still fails gives `fallback`.
template <typename Result, typename Work>
Result withDatabase(const QString& path, Result fallback, const Work& work) {
  QMutexLocker lock(&databaseMutex());
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      Connection connection(path);
      try {
        return work(connection);
      } catch (const Unreadable&) {
        connection.keepAside();
      }
    } catch (const std::exception& error) {
      qWarning().noquote() << "Import history:" << error.what();
      return fallback;
    }
  }
  return fallback;
}

}  // namespace

ImportHistory::ImportHistory(QString databasePath) : m_path(std::move(databasePath)) {}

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
    QSqlQuery jobRow(db);
    jobRow.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO jobs (job_id, source, destination, volume, volume_label)"
        " VALUES (?, ?, ?, ?, ?)"));
    for (const QString* text :
         {&job.jobId, &job.source, &job.destination, &job.volumeId, &job.volumeLabel}) {
      jobRow.addBindValue(notNull(*text));
    }
    bool ok = connection.run(jobRow);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO imports (volume, relative_path, size, modified_us, copy_path, sha256,"
        " job_id, imported_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const ImportRecord& record : records) {
      if (!ok) {
        break;
      }
      insert.addBindValue(notNull(job.volumeId));
      insert.addBindValue(notNull(record.relativePath));
      insert.addBindValue(record.size);
      insert.addBindValue(record.modifiedUs);
      insert.addBindValue(notNull(record.copyPath));
      insert.addBindValue(record.sha256.isEmpty() ? QVariant() : QVariant(record.sha256));
      insert.addBindValue(notNull(job.jobId));
      insert.addBindValue(record.importedAtMs);
      ok = connection.run(insert);
    }
    if (ok && db.commit()) {
      return true;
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
    QList<bool> found;
    found.reserve(keys.size());
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT 1 FROM imports WHERE volume = ? AND relative_path = ? AND size = ?"
        " AND modified_us = ? LIMIT 1"));
    for (const SourceFileKey& key : keys) {
      query.addBindValue(notNull(volumeId));
      query.addBindValue(notNull(key.relativePath));
      query.addBindValue(key.size);
      query.addBindValue(key.modifiedUs);
      found.append(connection.run(query) && query.next());
      query.finish();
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
        copies.append({query.value(0).toString(), query.value(1).toString(),
                       query.value(2).toLongLong()});
      }
    }
    return copies;
  });
}

struct ImportHistoryWriter::Queue {
  QList<QList<ImportRecord>> batches;
  bool writing = false;
  std::vector<std::coroutine_handle<>> waiting;  // finish() calls awaiting the last batch
};

ImportHistoryWriter::ImportHistoryWriter(std::shared_ptr<const ImportHistory> history,
                                         ImportedJob job)
    : m_history(std::move(history)), m_job(std::move(job)), m_queue(std::make_shared<Queue>()) {}

void ImportHistoryWriter::add(ImportRecord record) {
  m_pending.append(std::move(record));
}

void ImportHistoryWriter::flush() {
  if (m_pending.isEmpty()) {
    return;
  }
  m_queue->batches.append(std::move(m_pending));
  m_pending.clear();
  if (!m_queue->writing) {
    m_queue->writing = true;
    writeQueued(m_history, m_job, m_queue);
  }
}

QCoro::Task<void> ImportHistoryWriter::writeQueued(
    const std::shared_ptr<const ImportHistory>& historyArgument, const ImportedJob& jobArgument,
    const std::shared_ptr<Queue>& queueArgument) {
  // Copied before the first suspension: the writer outlives the object that started it.
  const std::shared_ptr<const ImportHistory> history = historyArgument;
  const ImportedJob job = jobArgument;
  const std::shared_ptr<Queue> queue = queueArgument;
  while (!queue->batches.isEmpty()) {
    const QList<ImportRecord> batch = queue->batches.takeFirst();
    auto work = [history, job, batch] { return history->write(job, batch); };
    co_await onIoPool(work);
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
