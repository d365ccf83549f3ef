#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <optional>

namespace corvanta::test {

// A connection of SQLite's own to a database file, for a test to look into what the history wrote
// or to make one as an earlier version did. Closed as SQLite closes the last connection: the
// journal is folded back into the file and removed.
class SqliteFile final {
public:
  explicit SqliteFile(const QString& path, bool readOnly = false) {
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
      close();
    }
  }
  ~SqliteFile() { close(); }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  bool isOpen() const { return m_db != nullptr; }
  // Runs statements, their rows left unread.
  bool exec(const char* text) {
    return m_db != nullptr && sqlite3_exec(m_db, text, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // A query's rows, each value as text; nothing when it fails.
  std::optional<QList<QStringList>> rows(const char* text) {
    sqlite3_stmt* statement = nullptr;
    if (m_db == nullptr || sqlite3_prepare_v2(m_db, text, -1, &statement, nullptr) != SQLITE_OK) {
      return std::nullopt;
    }
    QList<QStringList> rows;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
      QStringList row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        row.append(QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(statement, column))));
      }
      rows.append(row);
    }
    sqlite3_finalize(statement);
    return code == SQLITE_DONE ? std::optional(rows) : std::nullopt;
  }
  // The first value of a query's first row; nothing when it gives none or fails.
  std::optional<QString> value(const char* text) {
    const std::optional<QList<QStringList>> found = rows(text);
    if (!found || found->isEmpty() || found->first().isEmpty()) {
      return std::nullopt;
    }
    return found->first().first();
  }
  void close() {
    sqlite3_close(m_db);
    m_db = nullptr;
  }

private:
  sqlite3* m_db = nullptr;
};

}  // namespace corvanta::test
