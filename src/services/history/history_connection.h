#pragma once

// The import history's connection to its database; used by import_history.cpp only.

#include "platform/fs/file_ops.h"
#include "services/history/record_format.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace corvanta::import_history {

// What a statement throws when it finds the database damaged, or no database at all.
class Unreadable final : public std::exception {
public:
  const char* what() const noexcept override { return "the import history cannot be read"; }
};

// What opening a database throws when the history leaves it alone for now: one of a later format
// than this program knows, or a damaged one that another program still has open. Says why.
class Off final : public std::runtime_error {
public:
  // `message` is the warning logged once; `reason` the few words an import's report gives.
  Off(const QString& message, QString reason)
      : std::runtime_error(message.toStdString()), m_reason(std::move(reason)) {}
  const QString& reason() const { return m_reason; }

private:
  QString m_reason;
};

// A connection to the database at a path, made with the schema when new, used by one thread at a
// time (the history's). One that cannot be opened at all throws.
//
// It speaks SQLite's own C API only, for everything from opening to the transactions: what the
// history needs beyond plain queries (the locks and file of `keepAside`, the checkpoints, binding
// a path as bytes, the check of a damaged file, prepared statements kept from use to use) has no
// counterpart in Qt's SQL module, and a connection opened there and used here would depend on
// Qt's SQLite driver and the library linked here being one SQLite.
//
// Only SQLite opens the database's files: POSIX locks belong to the process, so a descriptor of
// its own closed anywhere in the process would drop the locks SQLite holds through its own, and
// another process would then take this one's journal for unused and delete it. Whether a file is
// damaged is SQLite's to say, from the file as it reads it under its locks: a file it finds no
// database, or damaged, is kept aside and a new one started (see `keepAside`). A database of a
// later format is left as it is (Off).
//
// Closing leaves the write-ahead journal as it is, beside the file: SQLite would otherwise fold it
// back into the file on the last close and delete it, and a process that ends right after an
// import would wait for that. The journal holds every committed batch all the same (a later
// connection reads it); its records are folded back into the file at the end of each import
// (`checkpoint`, which neither blocks other connections nor deletes the journal), by SQLite's
// own checkpoints as it grows, and by `fold` when the history has been idle for a while.
class Connection final {
public:
  explicit Connection(const QString& path);
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // SQLite's connection; null when it is closed.
  sqlite3* handle() const { return m_db; }
  // A transaction: false when it cannot begin, or commit (see `failedNatively` for why); a
  // rollback only logs what fails, the connection staying open for the next call.
  bool begin();
  // A transaction that takes the right to write at once (waiting for another connection's), so
  // that what it reads stays as read until it commits.
  bool beginWriting();
  bool commit();
  void rollback();
  // A statement of SQLite's own that the connection keeps prepared from use to use; its `get` is
  // null when it cannot be prepared.
  Statement statement(const char* text);
  // Throws Unreadable when SQLite's last failure says the database is damaged or no database;
  // otherwise logs it. Always false.
  bool failedNatively();
  // Why the latest failure since `clearFailure` happened, in words (see history_failure.h); empty
  // when nothing failed.
  const QString& lastFailure() const { return m_failure; }
  void clearFailure() { m_failure.clear(); }

  // Whether the path still names the file this connection opened: a database removed or replaced
  // behind its back is to be opened anew, not written where nobody finds it.
  bool isCurrent() const;

  // Sets the present file aside ("<name>.unreadable-<time>") with its journal, for a new one, once
  // this process holds the only lock on it and SQLite, reading it under that lock, still finds it
  // no database or a damaged one. Throws Off when another connection has it open, or when it reads
  // well after all, and leaves it where it is. The connection is closed afterwards.
  void keepAside();
  // Folds what the journal holds back into the file, never holding other connections up (a
  // passive checkpoint; one held up itself is tried again for about a second): a copy of the file
  // alone then holds every record this connection wrote. Failures are only logged.
  void checkpoint();
  // Folds the journal back into the file and closes.
  void fold();

private:
  enum class Opened { ok, unreadable, later, failed };

  // What SQLite's latest failure on the connection means for opening it; says why it failed.
  Opened failure();
  // Runs statements that give nothing to read (or rows that are not read).
  bool exec(const char* text);
  // The database's format (user_version); nothing when it cannot be read.
  std::optional<int> format();
  Opened open();
  Opened makeCurrent();
  bool copyRecordsToVersion2();
  void foldOnClose(bool fold);
  void close();

  QString m_path;
  int m_laterFormat = 0;  // the format found, when it is a later one
  sqlite3* m_db = nullptr;
  file_ops::FileStat m_file;                                    // the file as it was opened
  std::unordered_map<std::string, sqlite3_stmt*> m_statements;  // by their text
  QString m_failure;
};

}  // namespace corvanta::import_history
