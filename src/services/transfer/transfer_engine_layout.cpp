// Where each source file of a job goes, by the job's sort mode.

#include "platform/app_data.h"
#include "platform/fs/file_ops.h"
#include "services/transfer/transfer_engine_internal.h"

namespace corvanta {

// In the date mode a valid capture date takes precedence; without one the file's modification date
// stands in. Mode none leaves the switch for the last return, so the file lands directly in the
// destination under its own name.
QString TransferEngine::buildSortedDestinationPath(const TransferJob& job,
                                                   const QString& sourceFile,
                                                   const QDate& captureDate) {
  const QString name = basename(sourceFile);
  switch (job.request.sortMode) {
    case SortMode::none:
      break;
    case SortMode::byDate: {
      const QString folder =
          captureDate.isValid() ? dateFolderName(captureDate) : dateFolderForFile(sourceFile);
      return joinPath(joinPath(job.request.destination, folder), name);
    }
    case SortMode::byFolder:
      return joinPath(joinPath(job.request.destination, fileTypeFolderName(sourceFile)), name);
    case SortMode::mirror:
      return joinPath(job.request.destination, relativePath(sourceFile, job.request.source));
  }
  return joinPath(job.request.destination, name);
}

QString TransferEngine::dateFolderForFile(const QString& sourceFile) {
  const file_ops::FileStat info = file_ops::statPath(sourceFile);
  if (!info.exists) {
    return QStringLiteral("Unknown Date");
  }
  // The stat gives microseconds and Qt takes milliseconds, hence the division. The day is the
  // local one, so a file modified near midnight can get another folder in another time zone.
  return dateFolderName(QDateTime::fromMSecsSinceEpoch(info.modifiedUs / 1000).date());
}

QString TransferEngine::dateFolderName(const QDate& date) {
  // Zero-padded month and day make the folders sort by date: 7 March 2024 gives 2024-03-07.
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QChar(u'0'))
      .arg(date.day(), 2, 10, QChar(u'0'));
}

QString TransferEngine::fileTypeFolderName(const QString& path) {
  const QString ext = extension(path).trimmed().toLower();
  if (ext.isEmpty()) {
    return QStringLiteral("NO_EXTENSION");
  }
  // Drops the leading dot, so .jpg and .JPG share the folder JPG.
  return ext.mid(1).toUpper();
}

QString TransferEngine::stateFilePath() {
  return joinPath(appDataDir(), QStringLiteral("transfer_state.json"));
}

}  // namespace corvanta
