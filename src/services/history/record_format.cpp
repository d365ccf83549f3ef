/*
 * Turns copy paths and digests into the form the history's rows hold and back, and wraps a
 * prepared SQLite statement. `copyFolder` gives a job's prefix, `storedCopyPath` cuts it off and
 * `copyPathFrom` puts it back, so both need the folder of the same job. Texts and bytes are bound
 * without a copy being made: SQLite reads them from the `Statement` itself, which must stay alive
 * and unchanged while it is stepped. Columns may be read only after `next` has returned true, and
 * until the next step.
 */
#include "services/history/record_format.h"

#include "platform/fs/native_path.h"

#include <QDir>

#include <sqlite3.h>

namespace corvanta::import_history {
namespace {

constexpr qsizetype digestBytes = 32;

// Whether a path as a record holds it is a full one: one under a destination is kept only when it
// does not begin as a full path does (on Windows, where a name holds no colon, with a drive).
bool isFullPath(const QString& path) {
#ifdef Q_OS_WIN
  if ((path.size() >= 2 && path[1] == QLatin1Char(':')) || path.startsWith(QLatin1Char('\\'))) {
    return true;
  }
#endif
  return path.startsWith(QLatin1Char('/'));
}

// Whether a path carries bytes of a name that is not valid UTF-8: each is a lone low surrogate
// (see native_path.h), which UTF-8 has no form for.
bool carriesBytes(const QString& path) {
  const qsizetype size = path.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t unit = path[i].unicode();
    // A high surrogate followed by a low one is an ordinary character beyond the basic plane, so
    // both units are passed over together.
    if (QChar::isHighSurrogate(unit) && i + 1 < size &&
        QChar::isLowSurrogate(path[i + 1].unicode())) {
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The destination's path with one separator at its end, or nothing when copies are not kept
// relative to it.
QString copyFolder(const QString& destination) {
  if (destination.isEmpty() || !QDir::isAbsolutePath(destination)) {
    return {};
  }
  QString folder = QDir::cleanPath(destination);
  if (!folder.endsWith(QLatin1Char('/'))) {
    folder += QLatin1Char('/');
  }
  return folder;
}

QString storedCopyPath(const QString& folder, const QString& copy) {
  // The copy must be longer than the folder, so what is stored below it is never empty.
  if (!folder.isEmpty() && copy.size() > folder.size() && copy.startsWith(folder)) {
    QString below = copy.mid(folder.size());
    // From folder "/a/" and copy "/a//x" the rest would be "/x", which `copyPathFrom` would take
    // for a full path and return unjoined. Such a copy is stored in full.
    if (!isFullPath(below)) {
      return below;
    }
  }
  return copy;
}

QString copyPathFrom(const QString& folder, const QString& stored) {
  if (isFullPath(stored) || folder.isEmpty()) {
    return stored;
  }
  return folder + stored;
}

Statement::Statement(sqlite3* connection, const char* text) {
  if (connection != nullptr) {
    // A failed preparation leaves the pointer null, which is why callers test `get` before they
    // bind.
    sqlite3_prepare_v2(connection, text, -1, &m_statement, nullptr);
  }
}

Statement::Statement(sqlite3_stmt* kept) : m_statement(kept), m_kept(true) {}

Statement::~Statement() {
  if (!m_kept) {
    // SQLite takes a null statement here and does nothing.
    sqlite3_finalize(m_statement);
  } else if (m_statement != nullptr) {
    // Its texts are bound where this object keeps them.
    sqlite3_reset(m_statement);
    // A reset alone keeps the bindings, and the kept statement would go on pointing into `m_texts`
    // after it is gone.
    sqlite3_clear_bindings(m_statement);
  }
}

bool Statement::bind(int index, const QString& text) {
  // Parameters count from 1 and each uses the slot of its own number, so with 10 slots 1 to 9 can
  // be bound and slot 0 stays unused.
  if (index < 1 || index >= maxIndex) {
    return false;
  }
  QByteArray& utf8 = m_texts[index];
  utf8 = text.toUtf8();
  // A null pointer would bind NULL, hence the "" for a null string.
  return sqlite3_bind_text(m_statement, index, utf8.isNull() ? "" : utf8.constData(),
                           int(utf8.size()), SQLITE_STATIC) == SQLITE_OK;
}

bool Statement::bindPath(int index, const QString& path) {
  if (!carriesBytes(path)) {
    return bind(index, path);
  }
  if (index < 1 || index >= maxIndex) {
    return false;
  }
  m_texts[index] = encodeNativePath(path);
  return sqlite3_bind_blob(m_statement, index, m_texts[index].constData(),
                           int(m_texts[index].size()), SQLITE_STATIC) == SQLITE_OK;
}

bool Statement::bind(int index, qint64 number) {
  return sqlite3_bind_int64(m_statement, index, number) == SQLITE_OK;
}

bool Statement::bindNull(int index) {
  return sqlite3_bind_null(m_statement, index) == SQLITE_OK;
}

bool Statement::bindDigest(int index, const QString& hex) {
  if (hex.isEmpty()) {
    return bindNull(index);
  }
  if (index < 1 || index >= maxIndex) {
    return false;
  }
  const QByteArray latin = hex.toLatin1();
  const QByteArray bytes = QByteArray::fromHex(latin);
  // `fromHex` passes over characters that are not hexadecimal, so the bytes are turned back and
  // compared. Upper-case digits differ here and are bound as text, which keeps them as they were
  // given.
  if (bytes.size() != digestBytes || bytes.toHex() != latin) {
    return bind(index, hex);
  }
  m_texts[index] = bytes;
  return sqlite3_bind_blob(m_statement, index, m_texts[index].constData(), int(digestBytes),
                           SQLITE_STATIC) == SQLITE_OK;
}

bool Statement::run() {
  const int code = sqlite3_step(m_statement);
  // Reset at once, so that new values can be bound for the next run; the result was taken from the
  // step before it.
  sqlite3_reset(m_statement);
  return code == SQLITE_DONE;
}

std::optional<bool> Statement::hasRow() {
  const int code = sqlite3_step(m_statement);
  sqlite3_reset(m_statement);
  if (code == SQLITE_ROW || code == SQLITE_DONE) {
    return code == SQLITE_ROW;
  }
  return std::nullopt;
}

bool Statement::next() {
  const int code = sqlite3_step(m_statement);
  if (code == SQLITE_ROW) {
    return true;
  }
  m_failed = code != SQLITE_DONE;
  return false;
}

QString Statement::text(int column) const {
  // The text is fetched before its length: the byte count then refers to the UTF-8 form.
  const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
  return QString::fromUtf8(utf8, sqlite3_column_bytes(m_statement, column));
}

QString Statement::path(int column) const {
  if (sqlite3_column_type(m_statement, column) != SQLITE_BLOB) {
    return text(column);
  }
  return decodeNativePath(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
}

qint64 Statement::number(int column) const {
  return sqlite3_column_int64(m_statement, column);
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString Statement::digest(int column) const {
  switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_BLOB: {
      const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                             sqlite3_column_bytes(m_statement, column));
      return QString::fromLatin1(bytes.toHex());
    }
    default:
      return text(column);
  }
}

}  // namespace corvanta::import_history
