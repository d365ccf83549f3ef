#include "services/history/history_connection.h"

#include "platform/fs/file_error.h"
#include "platform/paths.h"
#include "services/history/history_failure.h"
#include "services/history/record_format.h"

#include <QDateTime>
#include <QDebug>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvanta::import_history {
namespace {

// The format this program writes (SQLite's user_version). A database of a later format is left
// as it is, neither written in a way that program would not expect nor read; one of an earlier
// format is brought up to this one when opened.
constexpr int formatVersion = 4;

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

// Format 3 adds the copies' names: the file name template each job named its copies by (NULL: the
// sources' names), and the sequence numbers handed out so far, by day of capture ("2024-03-07";
// "" for files whose day is not known): `next` is the first still free.
const char* const migrationToVersion3[] = {
    "ALTER TABLE jobs ADD COLUMN name_template TEXT",
    "CREATE TABLE name_sequences (day TEXT PRIMARY KEY, next INTEGER NOT NULL) WITHOUT ROWID",
};

// Format 4 keeps the names a job gave its files when it started, before any is copied (`name`, by
// the file's volume identity, path on it, size and time, and the template), so that a job run again
// without what its first start kept, or an import of the same files later, gives each file the same
// name; and the report a job left beside its copies (`report`: its paths, a JSON list; NULL: none).
const char* const migrationToVersion4[] = {
    "CREATE TABLE given_names ("
    " volume TEXT NOT NULL, name_template TEXT NOT NULL, relative_path TEXT NOT NULL,"
    " size INTEGER NOT NULL, modified_us INTEGER NOT NULL, name TEXT NOT NULL,"
    " PRIMARY KEY (volume, name_template, relative_path, size, modified_us)) WITHOUT ROWID",
    "ALTER TABLE jobs ADD COLUMN report TEXT",
};

// At most this much of a database is read ahead when it is opened (see `open`).
constexpr qint64 readAheadBytes = qint64(16) << 20;

// The file SQLite has open for a connection's main database; null when there is none.
sqlite3_file* mainFile(sqlite3* connection) {
  sqlite3_file* file = nullptr;
  if (connection == nullptr ||
      sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return nullptr;
  }
  return file;
}

// Reads the first `maxLength` bytes of the connection's database in large reads, through SQLite's
// own file, so that the pages the import reads one by one later come from the cache.
void readAhead(sqlite3* connection, qint64 maxLength) {
  sqlite3_file* file = mainFile(connection);
  sqlite3_int64 size = 0;
  if (file == nullptr || file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
    return;
  }
  const qint64 end = std::min<qint64>(size, maxLength);
  std::vector<char> buffer(std::size_t(1) << 20);
  for (qint64 offset = 0; offset < end; offset += qint64(buffer.size())) {
    const int length = int(std::min<qint64>(qint64(buffer.size()), end - offset));
    if (file->pMethods->xRead(file, buffer.data(), length, offset) != SQLITE_OK) {
      return;
    }
  }
}

// Takes the exclusive lock on the file, as SQLite's own connections take it: granted only when no
// other connection, of this process or another, holds any lock on it.
bool lockExclusively(sqlite3_file* file) {
  return file->pMethods->xLock(file, SQLITE_LOCK_SHARED) == SQLITE_OK &&
         file->pMethods->xLock(file, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK;
}

// SQLite's codes for a file that is no database, or a damaged one.
bool isUnreadableCode(int code) {
  return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

}  // namespace

Connection::Connection(const QString& path) : m_path(path) {
  Opened opened = open();
  if (opened == Opened::unreadable) {
    keepAside();
    opened = open();
  }
  if (opened == Opened::later) {
    close();
    throw Off(QStringLiteral("The import history %1 is of a later format (%2) than this version "
                             "knows (%3): it is left as it is, and nothing is recorded in it or "
                             "read from it")
                  .arg(m_path)
                  .arg(m_laterFormat)
                  .arg(formatVersion),
              QStringLiteral("it is of a later format than this version knows"));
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
  return m_db != nullptr && now.exists && now.device == m_file.device && now.inode == m_file.inode;
}

void Connection::keepAside() {
  close();
  // A connection of SQLite's own that never folds a journal back when it closes: the file is
  // looked at as it is, and set aside as it is.
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(m_path.toUtf8().constData(), &connection, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(connection);
    return;  // gone already (another process has set it aside): a new one is started
  }
  sqlite3_busy_timeout(connection, 0);
  sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_file* file = mainFile(connection);
  const auto release = [&] {
    if (connection == nullptr) {
      return;
    }
    if (file != nullptr) {
      file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
    }
    sqlite3_close(connection);
    connection = nullptr;
    file = nullptr;
  };
  const auto leave = [&](const QString& why) {
    release();
    throw Off(QStringLiteral("The import history %1 cannot be read, and %2: it is left as it is, "
                             "and nothing is recorded in it or read from it for now")
                  .arg(m_path, why),
              QStringLiteral("its file cannot be read, and ") + why);
  };
  const QString held = QStringLiteral("another program has it open");
  // The lock proves that no other connection has the file open (with the journal, each holds a
  // shared lock for as long as it is open) and keeps any from reading it from now on. The check
  // keeps it (the exclusive locking mode), and it is taken again afterwards to be sure.
  if (file == nullptr || !lockExclusively(file)) {
    leave(held);
  }
  // Another process may have set the file this connection found unreadable aside already, and
  // started a new one at the path.
  const file_ops::FileStat now = file_ops::statPath(m_path);
  if (!now.exists || now.device != m_file.device || now.inode != m_file.inode) {
    release();
    return;
  }
  sqlite3_exec(connection, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
  sqlite3_stmt* check = nullptr;
  int code = sqlite3_prepare_v2(connection, "PRAGMA quick_check", -1, &check, nullptr);
  bool damaged = isUnreadableCode(code);
  if (code == SQLITE_OK) {
    code = sqlite3_step(check);
    damaged = isUnreadableCode(code) ||
              (code == SQLITE_ROW &&
               qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") != 0);
  }
  const QString reason =
      code == SQLITE_ROW && check != nullptr
          ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)))
          : QString::fromUtf8(sqlite3_errmsg(connection));
  sqlite3_finalize(check);
  if (!lockExclusively(file)) {
    leave(held);
  }
  if (!damaged) {
    leave(QStringLiteral("yet SQLite's check of it says: %1").arg(reason));
  }
  const QString aside = m_path + QStringLiteral(".unreadable-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  try {
#ifdef Q_OS_WIN
    // Windows renames no file that is open, the check's own connection's included: it closes
    // first. A program that opens the file in the meantime keeps it from being renamed.
    release();
#endif
    const QString name = file_ops::renameToFreeName(m_path, aside);
    for (const char* suffix : {"-wal", "-shm"}) {
      const QString journal = m_path + QLatin1StringView(suffix);
      if (file_ops::statPath(journal).exists) {
        file_ops::renameFile(journal, name + QLatin1StringView(suffix));
      }
    }
    qWarning().noquote() << "The import history" << m_path
                         << "cannot be read (" + reason + "); it is kept as" << name
                         << "and a new one is started";
  } catch (const std::exception& error) {
    leave(QStringLiteral("it could not be kept aside (%1)").arg(QString::fromUtf8(error.what())));
  }
  release();
}

void Connection::checkpoint() {
  sqlite3* connection = handle();
  if (connection == nullptr) {
    return;
  }
  // Another connection's checkpoint, or a reader still at an earlier state of the journal, holds
  // this one up for a moment: it is tried again, for about a second at most, until the journal's
  // frames as this connection found them (its own last batch among them) are in the file, or the
  // journal has started again from its beginning, which it does only once all of it is.
  int frames = -1;
  for (int attempt = 0; attempt < 50; ++attempt) {
    int log = 0;
    int folded = 0;
    const int code =
        sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &folded);
    if (code == SQLITE_OK) {
      frames = frames < 0 ? log : frames;
      if (folded >= frames || log < frames) {
        return;
      }
    } else if (code != SQLITE_BUSY) {
      qWarning().noquote() << "Import history:" << sqlite3_errmsg(connection);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Connection::fold() {
  if (m_db != nullptr) {
    foldOnClose(true);
  }
  close();
}

Connection::Opened Connection::failure() {
  const int code = m_db != nullptr ? sqlite3_extended_errcode(m_db) : SQLITE_NOMEM;
  m_failure = failureReason(m_db, m_path);
  if (isUnreadableCode(code)) {
    return Opened::unreadable;  // keepAside says what becomes of it
  }
  qWarning().noquote() << "Import history:"
                       << (m_db != nullptr ? sqlite3_errmsg(m_db) : "no memory for a connection");
  return Opened::failed;
}

bool Connection::exec(const char* text) {
  return m_db != nullptr && sqlite3_exec(m_db, text, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<int> Connection::format() {
  Statement query(m_db, "PRAGMA user_version");
  if (query.get() == nullptr || !query.next()) {
    return std::nullopt;
  }
  return int(query.number(0));
}

bool Connection::begin() {
  return exec("BEGIN");
}

bool Connection::beginWriting() {
  return exec("BEGIN IMMEDIATE");
}

bool Connection::commit() {
  return exec("COMMIT");
}

void Connection::rollback() {
  // Nothing to undo when the transaction has ended already (a failed commit may end it).
  if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0 && !exec("ROLLBACK")) {
    qWarning().noquote() << "Import history:" << sqlite3_errmsg(m_db);
  }
}

// Opens the database, made with the schema when new: unreadable when SQLite finds the file no
// database, or a damaged one; later when it is of a later format, which is then left as it is.
//
// SQLite itself checks, as it first reads the file under its lock, that the file holds the pages
// its header counts (a file cut short is found damaged here, not in the middle of an import); a
// damaged page elsewhere is found where it is read, and the statement's failure says so.
Connection::Opened Connection::open() {
  close();
  try {
    file_ops::makeDirs(dirname(m_path));
  } catch (const FileError& error) {
    qWarning().noquote() << "Import history:" << error.what();
    m_failure = QStringLiteral("the data folder cannot be made (%1)").arg(error.systemMessage());
    return Opened::failed;
  }
  // Extended result codes: the reasons given (history_failure.h) tell an I/O error's kind.
  const int opened =
      sqlite3_open_v2(m_path.toUtf8().constData(), &m_db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (m_db != nullptr) {
    sqlite3_extended_result_codes(m_db, 1);
  }
  if (opened != SQLITE_OK) {
    const Opened failed = failure();
    close();
    return failed;
  }
  sqlite3_busy_timeout(m_db, 10000);    // another connection's transaction is waited for
  m_file = file_ops::statPath(m_path);  // SQLite has opened it: the file it reads
  foldOnClose(false);  // from the start: a database of a later format is never written
  const std::optional<int> format = this->format();
  if (!format) {
    return failure();
  }
  const int found = *format;
  if (found > formatVersion) {
    m_laterFormat = found;
    return Opened::later;
  }
  // An import reads its card's stretch of the imported files page by page, wherever in the file
  // those pages lie: a database that is not in the cache is read in at once, in large reads,
  // while the import lists its source.
  readAhead(handle(), readAheadBytes);
  if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")) {
    return failure();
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
  if (!exec("PRAGMA wal_autocheckpoint = 8192") || !exec("PRAGMA wal_checkpoint(PASSIVE)")) {
    return failure();
  }
  return Opened::ok;
}

// Makes a new database, or brings one of an earlier format up to this one, in one transaction: a
// program stopped on the way leaves the file as it was.
Connection::Opened Connection::makeCurrent() {
  const auto runAll = [this](const auto& statements) {
    for (const char* statement : statements) {
      if (!exec(statement)) {
        return false;
      }
    }
    return true;
  };
  // Another process may be doing the same: the format is read again once this one may write.
  if (!exec("BEGIN IMMEDIATE")) {
    return failure();
  }
  const std::optional<int> format = this->format();
  if (!format) {
    const Opened failed = failure();
    rollback();
    return failed;
  }
  const int now = *format;
  if (now >= formatVersion) {
    rollback();
    m_laterFormat = now;
    return now > formatVersion ? Opened::later : Opened::ok;
  }
  const QByteArray setFormat = "PRAGMA user_version = " + QByteArray::number(formatVersion);
  const bool made =
      (now >= 3 ||
       ((now >= 2 || ((now >= 1 || runAll(schemaVersion1)) && runAll(migrationToVersion2) &&
                      copyRecordsToVersion2() && runAll(migrationToVersion2End))) &&
        runAll(migrationToVersion3))) &&
      runAll(migrationToVersion4) && exec(setFormat.constData()) && commit();
  if (made) {
    return Opened::ok;
  }
  // SQLite's code and message of the statement that failed, before the rollback.
  const Opened failed = failure();
  rollback();
  return failed;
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
  // Closes at once (no statement is left unfinalized), with or without folding the journal back
  // as set by `foldOnClose`.
  if (m_db != nullptr) {
    sqlite3_close(m_db);
    m_db = nullptr;
  }
}

}  // namespace corvanta::import_history
