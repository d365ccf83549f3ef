#include "services/history/history_connection.h"

#include "platform/fs/file_error.h"
#include "platform/paths.h"
#include "services/history/history_failure.h"
#include "services/history/record_format.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace corvanta::import_history {
namespace {

// The format this program writes (SQLite's user_version). A database of a later format is kept
// aside rather than written in a way that program would not expect; one of an earlier format is
// brought up to this one when opened.
constexpr int formatVersion = 2;

// Format 1, which format 2 is made from: a new database is made as format 1 first, so that a file
// left half-made by a format 1 program takes the same way.
const char* const schemaVersion1[] = {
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

// Format 2 keeps apart what each part of the program looks up:
// - `imported_files`: each file of each volume ever imported, once, keyed for the only-new check.
//   A card imported again adds nothing to it, and a new card's files land in one stretch of it;
// - `imports`: every record, in the order made, and never looked up by a key: a record names its
//   job by number, its copy by the path under the job's destination (see record_format.h), and
//   its digest as 32 bytes;
// - `jobs`: each job, with its counts kept as its records come.
// So an import writes about its own records only, where format 1 rewrote a share of its file
// index that grew with the history.
const char* const migrationToVersion2[] = {
    "DROP INDEX imports_by_file",
    "ALTER TABLE jobs RENAME TO jobs_1",
    "ALTER TABLE imports RENAME TO imports_1",
    "CREATE TABLE volumes (id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE)",
    "CREATE TABLE imported_files ("
    " volume INTEGER NOT NULL, relative_path TEXT NOT NULL, size INTEGER NOT NULL,"
    " modified_us INTEGER NOT NULL, PRIMARY KEY (volume, relative_path, size, modified_us))"
    " WITHOUT ROWID",
    "CREATE TABLE jobs ("
    " id INTEGER PRIMARY KEY, job_id TEXT NOT NULL UNIQUE, source TEXT NOT NULL,"
    " destination TEXT NOT NULL, volume TEXT NOT NULL, volume_label TEXT NOT NULL,"
    " files INTEGER NOT NULL DEFAULT 0, bytes INTEGER NOT NULL DEFAULT 0,"
    " verified_files INTEGER NOT NULL DEFAULT 0, first_at INTEGER, last_at INTEGER)",
    "CREATE TABLE imports ("
    " job INTEGER NOT NULL, relative_path TEXT NOT NULL, size INTEGER NOT NULL,"
    " modified_us INTEGER NOT NULL, copy_path TEXT NOT NULL, sha256 BLOB,"
    " imported_at INTEGER NOT NULL, backup_copy_path TEXT)",
    "INSERT INTO volumes (identity) SELECT volume FROM imports_1 UNION SELECT volume FROM jobs_1",
    "INSERT OR IGNORE INTO imported_files (volume, relative_path, size, modified_us)"
    " SELECT v.id, i.relative_path, i.size, i.modified_us FROM imports_1 i"
    " JOIN volumes v ON v.identity = i.volume ORDER BY 1, 2, 3, 4",
    "INSERT INTO jobs (job_id, source, destination, volume, volume_label)"
    " SELECT job_id, source, destination, volume, volume_label FROM jobs_1 ORDER BY rowid",
    // Records of a job format 1 had no row for (none of this program's) keep their volume.
    "INSERT OR IGNORE INTO jobs (job_id, source, destination, volume, volume_label)"
    " SELECT job_id, '', '', MIN(volume), '' FROM imports_1 GROUP BY job_id",
};

// Each job's counts, from its format 1 records (through their index by job, dropped with them).
const char* const migrationToVersion2End[] = {
    "UPDATE jobs SET (files, bytes, verified_files, first_at, last_at) ="
    " (SELECT COUNT(*), COALESCE(SUM(size), 0), COUNT(sha256), MIN(imported_at),"
    " MAX(imported_at) FROM imports_1 WHERE imports_1.job_id = jobs.job_id)",
    "DROP TABLE imports_1",
    "DROP TABLE jobs_1",
};

// At most this much of a database is asked into the cache when it is opened (see `open`).
constexpr qint64 prefetchBytes = qint64(16) << 20;

// The databases whose whole content this process has checked, by path. Used on the history's
// thread only.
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
bool isUnreadableCode(int code) {
  return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

bool isUnreadable(const QSqlError& error) {
  return isUnreadableCode(error.nativeErrorCode().toInt());
}

}  // namespace

Connection::Connection(const QString& path) : m_path(path) {
  static std::atomic<int> counter{0};
  m_name = QStringLiteral("import-history-%1").arg(counter++);
  Opened opened = open();
  if (opened == Opened::unreadable) {
    keepAside();
    opened = open();
  }
  if (opened != Opened::ok) {
    close();
    throw std::runtime_error(
        (m_failure.isEmpty() ? QStringLiteral("its file cannot be opened") : m_failure)
            .toStdString());
  }
}

bool Connection::isCurrent() const {
  const file_ops::FileStat now = file_ops::statPath(m_path);
  return m_db.isOpen() && now.exists && now.device == m_file.device && now.inode == m_file.inode;
}

void Connection::keepAside() {
  close();
  const QString aside = m_path + QStringLiteral(".unreadable-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  try {
    const QString name = file_ops::renameToFreeName(m_path, aside);
    qWarning().noquote() << "The import history" << m_path << "cannot be read; it is kept as"
                         << name << "and a new one is started";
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

void Connection::fold() {
  if (m_db.isOpen()) {
    foldOnClose(true);
  }
  close();
}

Connection::Opened Connection::failure(const QSqlError& error) {
  qWarning().noquote() << "Import history:" << error.text();
  sqlite3* connection = handle();
  m_failure = failureReason(error.nativeErrorCode().toInt(),
                            connection != nullptr ? sqlite3_system_errno(connection) : 0, m_path);
  return isUnreadable(error) ? Opened::unreadable : Opened::failed;
}

// Opens the database, made with the schema when new: unreadable when the file is no database of a
// format this program knows, or a damaged one.
Connection::Opened Connection::open() {
  close();
  try {
    file_ops::makeDirs(dirname(m_path));
  } catch (const FileError& error) {
    qWarning().noquote() << "Import history:" << error.what();
    m_failure = QStringLiteral("the data folder cannot be made (%1)").arg(error.systemMessage());
    return Opened::failed;
  }
  // An import reads its card's stretch of the imported files page by page, wherever in the file
  // those pages lie: a database that is not in the cache is read in at once, in large reads,
  // while the import lists its source.
  const file_ops::FileStat existing = file_ops::statPath(m_path);
  if (existing.isFile && existing.size > 0) {
    file_ops::prefetchFile(m_path, std::min(existing.size, prefetchBytes));
  }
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
    const Opened made = makeCurrent();
    if (made != Opened::ok) {
      return made;
    }
  }
  // What was left in the journal is folded back into the file now, at the start of an import,
  // while the import lists its source. While the database is open, SQLite folds the journal back
  // once it has grown large (as a batch commits): rarely, so that an import's last batch, which
  // it waits for, seldom pays for it.
  if (!query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 8192")) ||
      !query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"))) {
    return failure(query.lastError());
  }
  query.finish();
  foldOnClose(false);
  m_file = file_ops::statPath(m_path);
  return Opened::ok;
}

// Makes a new database, or brings one of an earlier format up to this one, in one transaction: a
// program stopped on the way leaves the file as it was.
Connection::Opened Connection::makeCurrent() {
  QSqlQuery query(m_db);
  const auto runAll = [&query](const auto& statements) {
    for (const char* statement : statements) {
      if (!query.exec(QString::fromLatin1(statement))) {
        return false;
      }
    }
    return true;
  };
  // Another process may be doing the same: the format is read again once this one may write.
  if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
    return failure(query.lastError());
  }
  if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
    const QSqlError error = query.lastError();
    query.exec(QStringLiteral("ROLLBACK"));
    return failure(error);
  }
  const int now = query.value(0).toInt();
  query.finish();
  if (now >= formatVersion) {
    query.exec(QStringLiteral("ROLLBACK"));
    return now > formatVersion ? Opened::unreadable : Opened::ok;
  }
  const bool made = (now >= 1 || runAll(schemaVersion1)) && runAll(migrationToVersion2) &&
                    copyRecordsToVersion2() && runAll(migrationToVersion2End) &&
                    query.exec(QStringLiteral("PRAGMA user_version = %1").arg(formatVersion)) &&
                    query.exec(QStringLiteral("COMMIT"));
  if (made) {
    return Opened::ok;
  }
  const QSqlError error = query.lastError();
  query.finish();
  QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
  if (error.isValid()) {
    return failure(error);
  }
  // A failure of SQLite's own statements, with SQLite's code.
  sqlite3* connection = handle();
  const bool unreadable = connection != nullptr && isUnreadableCode(sqlite3_errcode(connection));
  qWarning().noquote() << "Import history:"
                       << (connection != nullptr ? sqlite3_errmsg(connection) : "no database");
  m_failure = failureReason(connection, m_path);
  return unreadable ? Opened::unreadable : Opened::failed;
}

// Copies the records of format 1 into format 2's table, in their order.
bool Connection::copyRecordsToVersion2() {
  Statement records(handle(),
                    "SELECT j.id, j.destination, i.relative_path, i.size, i.modified_us,"
                    " i.copy_path, i.sha256, i.imported_at"
                    " FROM imports_1 i JOIN jobs j ON j.job_id = i.job_id ORDER BY i.rowid");
  Statement insert(handle(),
                   "INSERT INTO imports (job, relative_path, size, modified_us, copy_path, sha256,"
                   " imported_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (records.get() == nullptr || insert.get() == nullptr) {
    return false;
  }
  QString destination;
  QString folder;
  while (records.next()) {
    if (const QString jobDestination = records.text(1); jobDestination != destination) {
      destination = jobDestination;
      folder = copyFolder(destination);
    }
    const bool copied = insert.bind(1, records.number(0)) && insert.bind(2, records.text(2)) &&
                        insert.bind(3, records.number(3)) && insert.bind(4, records.number(4)) &&
                        insert.bind(5, storedCopyPath(folder, records.text(5))) &&
                        insert.bindDigest(6, records.digest(6)) &&
                        insert.bind(7, records.number(7)) && insert.run();
    if (!copied) {
      return false;
    }
  }
  return !records.failed();
}

sqlite3* Connection::handle() const {
  const QVariant handle = m_db.isValid() ? m_db.driver()->handle() : QVariant();
  if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
    return *static_cast<sqlite3* const*>(handle.constData());
  }
  return nullptr;
}

bool Connection::failedNatively() {
  sqlite3* connection = handle();
  if (connection == nullptr) {
    qWarning().noquote() << "Import history: the database is not open";
    m_failure = failureReason(connection, m_path);
    return false;
  }
  if (isUnreadableCode(sqlite3_errcode(connection))) {
    throw Unreadable();
  }
  qWarning().noquote() << "Import history:" << sqlite3_errmsg(connection);
  m_failure = failureReason(connection, m_path);
  return false;
}

void Connection::foldOnClose(bool fold) {
  if (sqlite3* connection = handle()) {
    sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, fold ? 0 : 1, nullptr);
  }
}

Statement Connection::statement(const char* text) {
  sqlite3_stmt*& kept = m_statements[text];
  if (kept == nullptr) {
    sqlite3* connection = handle();
    if (connection == nullptr || sqlite3_prepare_v3(connection, text, -1, SQLITE_PREPARE_PERSISTENT,
                                                    &kept, nullptr) != SQLITE_OK) {
      m_statements.erase(text);
      return Statement(static_cast<sqlite3_stmt*>(nullptr));
    }
  }
  return Statement(kept);
}

void Connection::close() {
  for (const auto& [text, statement] : m_statements) {
    sqlite3_finalize(statement);
  }
  m_statements.clear();
  if (m_db.isValid()) {
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
  }
}

}  // namespace corvanta::import_history
