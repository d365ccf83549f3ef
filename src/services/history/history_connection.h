#pragma once

// The import history's connection to its database; used by import_history.cpp only.

#include "platform/fs/file_ops.h"
#include "services/history/record_format.h"

#include <QSqlDatabase>
#include <QString>

#include <exception>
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

// A connection to the database at a path, made with the schema when new, on the thread that uses
// it (Qt binds a connection to the thread that opened it). A file that is no database of a format
// this program knows, or a damaged one, is kept aside and a new one started; one that cannot be
// opened at all throws.
//
// Closing leaves the write-ahead journal as it is, beside the file: SQLite would otherwise fold it
// back into the file on the last close, writing and syncing both, and a process that ends right
// after an import would wait for that. The journal holds every committed batch all the same (a
// later connection reads it), is folded back by SQLite's own checkpoints as it grows, and by
// `fold` when the history has been idle for a while.
class Connection final {
public:
  explicit Connection(const QString& path);
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  QSqlDatabase& db() { return m_db; }
  // SQLite's own connection under Qt's, for what Qt's driver does at a cost (binding a value
  // formats and looks up a name for it) or not at all. Qt's driver uses the system's SQLite
  // library, the one linked here.
  sqlite3* handle() const;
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

  // Sets the present file aside ("<name>.unreadable-<time>") with its journal, for a new one. The
  // connection is closed afterwards.
  void keepAside();
  // Folds the journal back into the file and closes.
  void fold();

private:
  enum class Opened { ok, unreadable, failed };

  Opened failure(const QSqlError& error);
  Opened open();
  Opened makeCurrent();
  bool copyRecordsToVersion2();
  void foldOnClose(bool fold);
  void close();

  QString m_path;
  QString m_name;
  QSqlDatabase m_db;
  file_ops::FileStat m_file;                                    // the file as it was opened
  std::unordered_map<std::string, sqlite3_stmt*> m_statements;  // by their text
  QString m_failure;
};

}  // namespace corvanta::import_history
