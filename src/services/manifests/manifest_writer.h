#pragma once

// The hash lists a job leaves beside its copies in each destination folder: the next ASC MHL
// generation (ascmhl.h) and a list in the format of `sha256sum`, which `sha256sum -c` checks from
// that folder. Blocking: for the I/O pool.

#include "models/manifest_file.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace corvanta::manifests {

// "Corvanta-manifest-", the start of the name of every sha256sum list.
inline const QString sha256ListPrefix = QStringLiteral("Corvanta-manifest-");

struct FileDigests {
  QString xxh64;
  QString sha256;
};
// Both digests of the file's content, from one reading of it. Throws FileError.
FileDigests digestsOfFile(const QString& path);

// One line of a sha256sum list for the path, escaped as `sha256sum` does a name with a backslash
// or a newline in it.
QByteArray sha256Line(const QString& sha256, const QString& relativePath);

struct WrittenManifests {
  QString generation;  // the ASC MHL generation's path
  QString sha256List;  // the sha256sum list's path
  // The files the lists name, with their digests, paths relative to the folder.
  QList<ManifestFile> files;
};

// Writes both lists for the copies under `folder`, at `now`. A copy whose digests the run did not
// learn is read now; a copy that is gone (set aside after a failed verification) keeps what the
// run learned. Throws FileError.
WrittenManifests writeFolderManifests(const QString& folder, const QList<ManifestFile>& files,
                                      const QDateTime& now);

}  // namespace corvanta::manifests
