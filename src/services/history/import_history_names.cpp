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

QString dayText(const QDate& day) {
  return day.isValid() ? day.toString(Qt::ISODate) : QString();
}

}  // namespace

std::optional<QMap<QDate, qint64>> ImportHistory::takeSequenceNumbers(
    const QMap<QDate, qint64>& needed, QString* failure) const {
  using Result = std::optional<QMap<QDate, qint64>>;
  return withDatabase(*m_database, Result(), failure, [&](Connection& connection) -> Result {
    if (!connection.beginWriting()) {
      connection.failedNatively();
      return std::nullopt;
    }
    QMap<QDate, qint64> first;
    bool written = true;
    for (auto it = needed.cbegin(); written && it != needed.cend(); ++it) {
      // A few days a job: each its own statements, read to their ends.
      Statement read(connection.handle(), "SELECT next FROM name_sequences WHERE day = ?1");
      Statement write(connection.handle(),
                      "INSERT OR REPLACE INTO name_sequences (day, next) VALUES (?1, ?2)");
      const QString day = dayText(it.key());
      written = read.get() != nullptr && write.get() != nullptr && read.bind(1, day);
      const qint64 start = written && read.next() ? read.number(0) : 1;
      written = written && !read.failed() && write.bind(1, day) &&
                write.bind(2, start + it.value()) && write.run();
      first.insert(it.key(), start);
    }
    if (!written || !connection.commit()) {
      connection.failedNatively();
      connection.rollback();
      return std::nullopt;
    }
    return first;
  });
}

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
    const auto keyText = [](const QString& path, qint64 size, qint64 modifiedUs) {
      return path + QChar(0) + QString::number(size) + QChar(0) + QString::number(modifiedUs);
    };
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < keys.size(); ++i) {
      indexOf.insert(keyText(keys[i].relativePath, keys[i].size, keys[i].modifiedUs), i);
    }
    QStringList names = none;
    while (query.next()) {
      const qsizetype index =
          indexOf.value(keyText(query.path(0), query.number(1), query.number(2)), -1);
      if (index >= 0) {
        names[index] = basename(query.path(3));
      }
    }
    if (query.failed()) {
      connection.failedNatively();
      return none;
    }
    return names;
  });
}

}  // namespace corvanta
