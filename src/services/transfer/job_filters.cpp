/*
 * Cleans a job's filter lists and tests listed files against them. The second half depends on the
 * first: the test lowers the letter case on the file's side only and looks for exact entries, so a
 * request has to be cleaned before it is used. An entry left as "JPG" would match no file.
 */
#include "services/transfer/job_filters.h"

#include "platform/paths.h"

namespace corvanta::job_filters {

namespace {

QStringList normalizeList(const QStringList& entries, bool asExtensions) {
  QStringList normalized;
  for (const QString& entry : entries) {
    QString value = entry.trimmed().toLower();
    if (value.isEmpty()) {
      continue;
    }
    if (asExtensions && !value.startsWith(u'.')) {
      value.prepend(u'.');
    }
    // Repeats are looked for after the dot is added: " JPG" and ".jpg" both arrive here as ".jpg",
    // and the second is dropped.
    if (!normalized.contains(value)) {
      normalized.append(value);
    }
  }
  return normalized;
}

}  // namespace

QStringList normalizeExtensions(const QStringList& extensions) {
  return normalizeList(extensions, true);
}

QStringList normalizeFolders(const QStringList& folders) {
  return normalizeList(folders, false);
}

JobRequest normalized(JobRequest request) {
  request.includeExtensions = normalizeExtensions(request.includeExtensions);
  request.excludeFolders = normalizeFolders(request.excludeFolders);
  return request;
}

bool isSystemFolder(const QString& name) {
  static const QStringList folders{QStringLiteral(".trashes"),
                                   QStringLiteral(".spotlight-v100"),
                                   QStringLiteral(".fseventsd"),
                                   QStringLiteral(".temporaryitems"),
                                   QStringLiteral("system volume information"),
                                   QStringLiteral("$recycle.bin")};
  const QString lower = name.toLower();
  // The ending of these names varies, so their start decides; ".trashes" has no "-" there and
  // needs its entry in the list.
  return folders.contains(lower) || lower.startsWith(QStringLiteral(".trash-"));
}

bool isSystemFile(const QString& name) {
  static const QStringList files{QStringLiteral(".ds_store"), QStringLiteral("thumbs.db"),
                                 QStringLiteral("desktop.ini")};
  return files.contains(name.toLower()) || (name.startsWith(QStringLiteral("._")) && name.size() > 2);
}

bool passes(const JobRequest& request, const QString& file) {
  if (!request.excludeFolders.isEmpty() || request.skipSystemFiles) {
    // Split at the platform's separators only: "\\" is an ordinary character of a POSIX name.
    QString relative = toStyleSeparators(relativePath(file, request.source));
    if (nativePathStyle == PathStyle::windows) {
      relative.replace(u'/', u'\\');
    }
    const QStringList segments = relative.split(pathSeparator(), Qt::SkipEmptyParts);
    // Stops before the last segment, which is the file itself: of DCIM/Private/a.jpg, DCIM and
    // Private are tested as folders.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
      if (request.excludeFolders.contains(segments[i].toLower()) ||
          (request.skipSystemFiles && isSystemFolder(segments[i]))) {
        return false;
      }
    }
    // Asked before the extensions, since "._IMG_0001.JPG" ends like a photo and would pass a
    // filter that keeps ".jpg".
    if (request.skipSystemFiles && !segments.isEmpty() && isSystemFile(segments.last())) {
      return false;
    }
  }
  if (!request.includeExtensions.isEmpty()) {
    return request.includeExtensions.contains(extension(file).toLower());
  }
  return true;
}

}  // namespace corvanta::job_filters
