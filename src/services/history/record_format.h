#pragma once

// How the import history's database holds a record's copy path and digest, and SQLite's own
// statements; used by the history's files only.

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace corvanta::import_history {

// A copy's path as a record holds it: the part under its job's destination when the copy lies
// there and the destination is a full path, otherwise the copy's full path. `folder` is the
// job's `copyFolder`.
QString copyFolder(const QString& destination);
QString storedCopyPath(const QString& folder, const QString& copy);
// The copy's full path again, from its job's `copyFolder` and the record's path.
QString copyPathFrom(const QString& folder, const QString& stored);

// A statement of SQLite's own. Binding through Qt would cost more than the insert it binds for (it
// formats a name for every value and looks it up).
class Statement final {
public:
  // Prepared for this use, and finalized when it goes.
  Statement(sqlite3* connection, const char* text);
  // One its connection keeps prepared (see Connection::statement): made ready for the next use,
  // with no value bound, when it goes.
  explicit Statement(sqlite3_stmt* kept);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return m_statement; }

  // Binds a text in UTF-8, the database's own encoding, which Qt converts to faster than SQLite
  // would; an empty text is "", never NULL.
  bool bind(int index, const QString& text);
  // Binds a path byte-exact: as text when its name is valid UTF-8, otherwise as the bytes it
  // carries (see native_path.h), a BLOB, which no text equals. A path bound so is read with `path`.
  bool bindPath(int index, const QString& path);
  bool bind(int index, qint64 number);
  bool bindNull(int index);
  // A digest in lower-case hexadecimal is bound as its 32 bytes, any other text as it is, an
  // empty one as NULL.
  bool bindDigest(int index, const QString& hex);

  // Runs the statement once, for the values bound; they stay bound for the next run.
  bool run();
  // Runs a query once: whether it gives a row; nothing when it fails.
  std::optional<bool> hasRow();
  // Steps a query on: true with a row to read, false at its end or when it failed (see `failed`).
  bool next();
  bool failed() const { return m_failed; }

  QString text(int column) const;
  // A path as `bindPath` bound it (a text as `text` reads it).
  QString path(int column) const;
  qint64 number(int column) const;
  bool isNull(int column) const;
  // A digest as `bindDigest` bound it, in hexadecimal; empty for NULL.
  QString digest(int column) const;

private:
  static constexpr int maxIndex = 10;

  sqlite3_stmt* m_statement = nullptr;
  bool m_kept = false;
  QByteArray m_texts[maxIndex];  // what each text parameter is bound to, kept until bound again
  bool m_failed = false;
};

}  // namespace corvanta::import_history
