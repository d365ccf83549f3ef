#include "services/history/import_history.h"

#include "platform/app_data.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/paths.h"
#include "services/history/history_database.h"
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
using import_history::withDatabase;

}  // namespace

namespace {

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
      "INSERT OR IGNORE INTO jobs (job_id, source, destination, volume, volume_label,"
      " name_template) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  Statement select = connection.statement("SELECT id, destination FROM jobs WHERE job_id = ?1");
  const bool found =
      insertVolume.get() != nullptr && insertVolume.bind(1, job.volumeId) && insertVolume.run() &&
      volume.get() != nullptr && volume.bind(1, job.volumeId) && volume.next() &&
      insert.get() != nullptr && insert.bind(1, job.jobId) && insert.bindPath(2, job.source) &&
      insert.bindPath(3, job.destination) && insert.bind(4, job.volumeId) &&
      insert.bind(5, job.volumeLabel) &&
      (job.nameTemplate.isEmpty() ? insert.bindNull(6) : insert.bind(6, job.nameTemplate)) &&
      insert.run() && select.get() != nullptr && select.bind(1, job.jobId) && select.next();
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
  // Relative paths are resolved against the directory current when the batch is written, not when
  // the file was added. With /home current, out/../a.jpg becomes /home/a.jpg.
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
  // With no writing under way there is nobody to resume a waiter, so the coroutine must not
  // suspend.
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
