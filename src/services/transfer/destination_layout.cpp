// Where each source file of a job goes, by the job's sort mode.

#include "platform/paths.h"
#include "services/transfer/run_sides.h"

#include <QDateTime>

namespace corvanta {

QString Side::targetOf(const TransferJob& job, const SourceFile& file) const {
  // Separators are converted last, over the whole joined path.
  return toStyleSeparators(
      destination_layout::targetPath(destination, job.request.sortMode, job.request.source, file));
}

QStringList pathsOf(const QList<SourceFile>& files) {
  QStringList paths;
  paths.reserve(files.size());
  for (const SourceFile& file : files) {
    paths.append(file.path);
  }
  return paths;
}

// Each side gets the identity, whichever side wrote the file, so isProtectedTarget refuses it on
// all of them. A context copied earlier does not see the addition.
void noteWritten(QList<Side>& sides, const QString& identity) {
  for (Side& side : sides) {
    side.context.writtenIdentities.insert(identity);
  }
}

namespace destination_layout {

QString targetPath(const QString& destination, SortMode sortMode, const QString& sourceRoot,
                   const SourceFile& file) {
  // A copy name replaces only the last part of the path; under byFolder the folder still follows
  // the source's own extension, so a.jpg copied as b.png goes to JPG/b.png.
  const QString name = file.copyName.isEmpty() ? basename(file.path) : file.copyName;
  switch (sortMode) {
    case SortMode::none:
      break;
    case SortMode::byDate:
      return joinPath(joinPath(destination, dateFolderOf(file)), name);
    case SortMode::byFolder:
      return joinPath(joinPath(destination, fileTypeFolderName(file.path)), name);
    case SortMode::mirror: {
      const QString relative = relativePath(file.path, sourceRoot);
      if (file.copyName.isEmpty()) {
        return joinPath(destination, relative);
      }
      // With root /card, /card/DCIM/a.jpg renamed b.jpg goes to DCIM/b.jpg; a file directly in the
      // root has no folder to add.
      const QString folder = dirname(relative);
      return joinPath(
          folder.isEmpty() || folder == u"." ? destination : joinPath(destination, folder), name);
    }
  }
  return joinPath(destination, name);
}

QString dateFolderOf(const SourceFile& file) {
  if (file.captureDate.isValid()) {
    return dateFolderName(file.captureDate);
  }
  // Without a found file the modification time means nothing.
  if (!file.stat.exists) {
    return QStringLiteral("Unknown Date");
  }
  // Microseconds become milliseconds, and the day is taken in local time, so the machine's time
  // zone can shift a file near midnight to the neighbouring folder.
  return dateFolderName(QDateTime::fromMSecsSinceEpoch(file.stat.modifiedUs / 1000).date());
}

QString dateFolderName(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QChar(u'0'))
      .arg(date.day(), 2, 10, QChar(u'0'));
}

QString fileTypeFolderName(const QString& path) {
  const QString ext = extension(path).trimmed().toLower();
  if (ext.isEmpty()) {
    return QStringLiteral("NO_EXTENSION");
  }
  // Drops the leading dot; .jpg and .JPG share the folder JPG.
  return ext.mid(1).toUpper();
}

}  // namespace destination_layout

}  // namespace corvanta
