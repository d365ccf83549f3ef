// What the import history keeps of the names a file name template gave copies: the sequence
// numbers handed out, and the names recorded copies took.

#include "services/history/history_database.h"

#include "platform/paths.h"

#include <QHash>

namespace corvanta {

using import_history::Connection;
using import_history::Statement;
using import_history::withDatabase;

namespace {

// An invalid date gives a null string, which `Statement::bind` stores as "", so files without a
// usable date share one sequence row of their own.
QString dayText(const QDate& day) {
  return day.isValid() ? day.toString(Qt::ISODate) : QString();
}

}  // namespace

namespace {

// Takes the numbers of `needed` within the connection's transaction; none when a statement fails.
std::optional<QMap<QDate, qint64>> takeNumbers(Connection& connection,
                                               const QMap<QDate, qint64>& needed) {
  // Maps each day to the first number the caller may use. With 4 needed for a day that has no row,
  // the day starts at 1 and 5 is stored; a later job needing 2 starts at 5 and stores 7.
  QMap<QDate, qint64> first;
  for (auto it = needed.cbegin(); it != needed.cend(); ++it) {
    // A few days a job: each its own statements, read to their ends.
    Statement read(connection.handle(), "SELECT next FROM name_sequences WHERE day = ?1");
    Statement write(connection.handle(),
                    "INSERT OR REPLACE INTO name_sequences (day, next) VALUES (?1, ?2)");
    const QString day = dayText(it.key());
    bool written = read.get() != nullptr && write.get() != nullptr && read.bind(1, day);
    // No row means the day is new and starts at 1. A failed read lands on 1 as well, so `failed`
    // is asked below before anything is written from it.
    const qint64 start = written && read.next() ? read.number(0) : 1;
    written = written && !read.failed() && write.bind(1, day) &&
              write.bind(2, start + it.value()) && write.run();
    if (!written) {
      // Days already written in this loop stay written in the open transaction; the caller has to
      // roll back.
      return std::nullopt;
    }
    first.insert(it.key(), start);
  }
  return first;
}

}  // namespace

// The reads and updates of all days share one transaction: either each day moves on by what was
// needed, or none does.
std::optional<QMap<QDate, qint64>> ImportHistory::takeSequenceNumbers(
    const QMap<QDate, qint64>& needed, QString* failure) const {
  using Result = std::optional<QMap<QDate, qint64>>;
  return withDatabase(*m_database, Result(), failure, [&](Connection& connection) -> Result {
    if (!connection.beginWriting()) {
      connection.failedNatively();
      return std::nullopt;
    }
    const Result first = takeNumbers(connection, needed);
    if (!first || !connection.commit()) {
      // Noted before the rollback, since a further statement replaces the last error SQLite holds
      // for the connection.
      connection.failedNatively();
      connection.rollback();
      return std::nullopt;
    }
    return first;
  });
}

// Takes the numbers and records the names made from them in one transaction, so a failure leaves
// neither behind. `render` gets the first number of each day and returns names in the order of
// `keys`. It runs with the transaction open, and once numbers are taken other writers wait for it.
std::optional<QStringList> ImportHistory::giveNames(
    const QString& volumeId, const QString& nameTemplate, const QList<SourceFileKey>& keys,
    const QMap<QDate, qint64>& needed,
    const std::function<QStringList(const QMap<QDate, qint64>&)>& render, QString* failure) const {
  using Result = std::optional<QStringList>;
  return withDatabase(*m_database, Result(), failure, [&](Connection& connection) -> Result {
    if (!connection.beginWriting()) {
      connection.failedNatively();
      return std::nullopt;
    }
    // With no numbers needed the map is empty but present, so it does not count as a failure and
    // `render` is still called.
    const std::optional<QMap<QDate, qint64>> first =
        needed.isEmpty() ? QMap<QDate, qint64>() : takeNumbers(connection, needed);
    QStringList names;
    bool written = first.has_value();
    if (written) {
      names = render(*first);
      Statement give = connection.statement(
          "INSERT OR REPLACE INTO given_names (volume, name_template, relative_path, size,"
          " modified_us, name) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      written = give.get() != nullptr;
      // The loop ends with the shorter list. An empty name records nothing and leaves an earlier
      // row for that file as it was.
      for (qsizetype i = 0; written && i < keys.size() && i < names.size(); ++i) {
        if (!names[i].isEmpty()) {
          written = give.bind(1, volumeId) && give.bind(2, nameTemplate) &&
                    give.bindPath(3, keys[i].relativePath) && give.bind(4, keys[i].size) &&
                    give.bind(5, keys[i].modifiedUs) && give.bind(6, names[i]) && give.run();
        }
      }
    }
    if (!written || !connection.commit()) {
      connection.failedNatively();
      connection.rollback();
      return std::nullopt;
    }
    return names;
  });
}

// The answer has one place per key, in the order of `keys`, with an empty string where no name is
// known or the look-up fails.
QStringList ImportHistory::recordedNames(const QString& volumeId, const QString& nameTemplate,
                                         const QList<SourceFileKey>& keys) const {
  const QStringList none(keys.size());
  if (keys.isEmpty() || nameTemplate.isEmpty() || !file_ops::statPath(m_path).exists) {
    return none;
  }
  return withDatabase(*m_database, none, nullptr, [&](Connection& connection) {
    // The latest record decides; only jobs of this volume named by this template are read.
    Statement query = connection.statement(
        "SELECT i.relative_path, i.size, i.modified_us, i.copy_path FROM imports i"
        " JOIN jobs j ON j.id = i.job WHERE j.volume = ?1 AND j.name_template = ?2"
        " ORDER BY i.imported_at, i.rowid");
    if (query.get() == nullptr || !query.bind(1, volumeId) || !query.bind(2, nameTemplate)) {
      connection.failedNatively();
      return none;
    }
    // The NUL between the parts keeps keys apart: "A1" of size 20 and "A" of size 120 would
    // otherwise both begin "A120".
    const auto keyText = [](const QString& path, qint64 size, qint64 modifiedUs) {
      return path + QChar(0) + QString::number(size) + QChar(0) + QString::number(modifiedUs);
    };
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < keys.size(); ++i) {
      // When the same key comes twice, the later index replaces the earlier one, whose place then
      // stays empty.
      indexOf.insert(keyText(keys[i].relativePath, keys[i].size, keys[i].modifiedUs), i);
    }
    QStringList names = none;
    // The names given at a job's start first: a copy recorded since then has the last word.
    Statement given = connection.statement(
        "SELECT relative_path, size, modified_us, name FROM given_names"
        " WHERE volume = ?1 AND name_template = ?2");
    if (given.get() == nullptr || !given.bind(1, volumeId) || !given.bind(2, nameTemplate)) {
      connection.failedNatively();
      return none;
    }
    while (given.next()) {
      const qsizetype index =
          indexOf.value(keyText(given.path(0), given.number(1), given.number(2)), -1);
      if (index >= 0) {
        names[index] = given.text(3);
      }
    }
    if (given.failed()) {
      connection.failedNatively();
      return none;
    }
    while (query.next()) {
      const qsizetype index =
          indexOf.value(keyText(query.path(0), query.number(1), query.number(2)), -1);
      if (index >= 0) {
        // The stored path may be relative to the job's destination or full; the last part is the
        // same, so the folder need not be put back.
        names[index] = basename(query.path(3));
      }
    }
    if (query.failed()) {
      // Names gathered so far are dropped, since a later record that was not read could have
      // changed them.
      connection.failedNatively();
      return none;
    }
    return names;
  });
}

}  // namespace corvanta
