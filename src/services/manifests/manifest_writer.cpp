/*
 * Turns the files a job copied into the two lists left beside them. writeFolderManifests makes
 * each path relative to the folder, fills in digests the job did not learn, and collects the
 * entries of both lists in one loop. Nothing is written until the loop is done, so a copy that
 * cannot be read leaves neither list behind. The folder check uses digestsOfFile for its reading
 * and parses the lines that sha256Line makes, so the format has to stay the same on both sides.
 */
#include "services/manifests/manifest_writer.h"

#include "corvanta_version.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/xxh64.h"
#include "platform/fs/file_error.h"
#include "platform/fs/file_ops.h"
#include "services/manifests/ascmhl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

namespace corvanta::manifests {

FileDigests digestsOfFile(const QString& path) {
  file_ops::FileHandle file(path, file_ops::FileHandle::Mode::read);
  file.adviseSequential();
  const std::unique_ptr<crypto::Sha256> sha256 = file_ops::startSha256(path);
  crypto::Xxh64 xxh64;
  char* const buffer = file_ops::chunkBuffer();
  for (qint64 count; (count = file.read(buffer, file_ops::chunkBufferSize)) > 0;) {
    sha256->add(buffer, count);
    xxh64.add(buffer, count);
  }
  file.close();
  return {crypto::Xxh64::hex(xxh64.value()), QString::fromLatin1(sha256->finish().toHex())};
}

QByteArray sha256Line(const QString& sha256, const QString& relativePath) {
  QByteArray name = relativePath.toUtf8();
  if (!name.contains('\\') && !name.contains('\n') && !name.contains('\r')) {
    return sha256.toLatin1() + "  " + name + '\n';
  }
  // Backslashes are doubled first; done last, this would double the ones just put in for newlines.
  // The name a\b is written as a\\b, and its line starts with one more backslash as the mark.
  name.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r");
  return '\\' + sha256.toLatin1() + "  " + name + '\n';
}

namespace {

ascmhl::HashAction hashActionOf(ManifestFile::Action action) {
  switch (action) {
    case ManifestFile::Action::original:
      return ascmhl::HashAction::original;
    case ManifestFile::Action::verified:
      return ascmhl::HashAction::verified;
    case ManifestFile::Action::failed:
      return ascmhl::HashAction::failed;
  }
  return ascmhl::HashAction::original;
}

QString writeSha256List(const QString& folder, const QByteArray& text, const QDateTime& now) {
  const QString stamp = now.toUTC().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
  // The names tried are the plain stamp, then "-2", "-3" and so on to "-100", after which the
  // error is thrown.
  for (int n = 1;; ++n) {
    const QString suffix = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
    QFile file(folder + u'/' + sha256ListPrefix + stamp + suffix + QStringLiteral(".sha256"));
    // NewOnly makes the test for an existing file and its creation one step. A failure with no
    // file of that name, such as a folder that cannot be written to, throws at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (file.exists() && n < 100) {
        continue;  // two jobs into one folder within a second: none replaces the other's
      }
      throw FileError(QStringLiteral("Write hash list"), file.fileName(), file.errorString());
    }
    // write() may only fill QFile's buffer, so a full disk can first show at the flush.
    if (file.write(text) != text.size() || !file.flush()) {
      throw FileError(QStringLiteral("Write hash list"), file.fileName(), file.errorString());
    }
    file.close();
    return file.fileName();
  }
}

}  // namespace

WrittenManifests writeFolderManifests(const QString& folderArgument,
                                      const QList<ManifestFile>& files, const QDateTime& now) {
  const QString folder = QDir(folderArgument).absolutePath();
  const QDir root(folder);
  QList<ascmhl::FileHash> hashes;
  QByteArray sha256Text;
  QSet<QString> listed;
  WrittenManifests written;
  for (const ManifestFile& file : files) {
    const QString path = QFileInfo(file.path).absoluteFilePath();
    const QString relative = root.relativeFilePath(path);
    // Files outside the folder are left out, and of two entries for one path the first counts. A
    // path enters `listed` only once its hash is known, so an entry skipped below does not block a
    // later one.
    if (relative.startsWith(QStringLiteral("../")) || listed.contains(relative)) {
      continue;
    }
    ManifestFile known = file;
    const file_ops::FileStat stat = file_ops::statPath(path);
    // What is on disk wins over the job's size and time; a copy that is gone keeps the job's
    // values.
    if (stat.isFile) {
      known.size = stat.size;
      known.modifiedUs = stat.modifiedUs;
      if (known.xxh64.isEmpty() || known.sha256.isEmpty()) {
        const FileDigests digests = digestsOfFile(path);
        // One missing digest costs a full reading, but a digest the job already had is kept, not
        // replaced by the one from this reading.
        known.xxh64 = known.xxh64.isEmpty() ? digests.xxh64 : known.xxh64;
        known.sha256 = known.sha256.isEmpty() ? digests.sha256 : known.sha256;
      }
    }
    if (known.xxh64.isEmpty()) {
      continue;  // gone, and never read
    }
    listed.insert(relative);
    known.path = relative;
    written.files.append(known);
    hashes.append(
        {relative, known.size, known.modifiedUs, known.xxh64, hashActionOf(known.action)});
    // The sha256sum list holds the copies that stand; a failed one is the hash list's to name.
    if (known.action != ManifestFile::Action::failed && !known.sha256.isEmpty()) {
      sha256Text += sha256Line(known.sha256, relative);
    }
  }
  const ascmhl::GenerationInfo info{now.toUTC(), QSysInfo::machineHostName(),
                                    QStringLiteral("Corvanta"), QString::fromUtf8(CORVANTA_VERSION),
                                    ascmhl::Process::transfer};
  // The generation goes first: if it throws, no sha256sum list is written, while a failure of the
  // second leaves the generation in place.
  written.generation = ascmhl::addGeneration(folder, info, hashes);
  written.sha256List = writeSha256List(folder, sha256Text, now);
  return written;
}

}  // namespace corvanta::manifests
