/*
 * Gathers a folder's recorded digests into one map from relative path to expected digest, reads
 * those files again and sorts the outcome into intact, changed, missing and added. The ASC MHL
 * histories come first; the sha256sum lists are opened only when the histories name no file, so
 * one check never mixes the two kinds of digest. checkFolder then works in a fixed order: sizes
 * for the progress total, the reading itself, a walk for files that no list names, and last the
 * new generation. A cancelled check returns before the walk, so it neither reports added files nor
 * writes a generation.
 */
#include "services/manifests/manifest_check.h"

#include "corvanta_version.h"
#include "platform/fs/file_error.h"
#include "platform/fs/file_ops.h"
#include "services/manifests/ascmhl.h"
#include "services/manifests/manifest_writer.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QSysInfo>

#include <algorithm>

namespace corvanta::manifests {

// std::all_of is true for an empty list, so without the test of `against` a folder with no lists
// would count as intact. A cancelled check holds only the files reached so far. One added file is
// enough to make this false.
bool FolderCheck::allIntact() const {
  return against != Against::nothing && !cancelled &&
         std::all_of(files.cbegin(), files.cend(),
                     [](const CheckedFile& f) { return f.state == CheckedFile::State::intact; });
}

qsizetype FolderCheck::count(CheckedFile::State state) const {
  return std::count_if(files.cbegin(), files.cend(),
                       [state](const CheckedFile& f) { return f.state == state; });
}

namespace {

struct Expected {
  QString digest;  // xxh64 or sha256, as `Against` says
};

// The history folder and .DS_Store are left out at any depth, the lists and reports only directly
// in the folder: "Corvanta-manifest-x.sha256" is skipped, while "A001/Corvanta-manifest-x.sha256"
// is reported as added.
bool isOwnFile(const QString& relative) {
  const QStringList parts = relative.split(u'/');
  if (parts.contains(ascmhl::historyFolderName) || parts.last() == QStringLiteral(".DS_Store")) {
    return true;
  }
  return parts.size() == 1 &&
         ((relative.startsWith(sha256ListPrefix) && relative.endsWith(QStringLiteral(".sha256"))) ||
          (relative.startsWith(QStringLiteral("Corvanta-report-")) &&
           relative.endsWith(QStringLiteral(".pdf"))));
}

// Every file under the folder but the lists themselves, relative to it, in path order.
QStringList filesUnder(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  const QDir root(folder);
  while (it.hasNext()) {
    const QString relative = root.relativeFilePath(it.next());
    if (!isOwnFile(relative)) {
      files.append(relative);
    }
  }
  // QDirIterator promises no order.
  std::sort(files.begin(), files.end());
  return files;
}

// The hashes the folder's histories hold: the latest hash of each file that did not fail, else its
// latest. A history in a folder below names its files from there.
QMap<QString, Expected> fromHistories(const QString& folder) {
  QMap<QString, Expected> expected;
  // The empty prefix stands for the folder itself, so its own history is read before those of the
  // folders below.
  QStringList histories{QString()};
  QDirIterator it(folder, {ascmhl::historyFolderName}, QDir::Dirs, QDirIterator::Subdirectories);
  const QDir root(folder);
  while (it.hasNext()) {
    const QString parent = root.relativeFilePath(QFileInfo(it.next()).path());
    // The folder's own history has "." as its parent and is in the list already; added again, its
    // files would get second keys such as "./clip.mov".
    if (parent != QStringLiteral(".")) {
      histories.append(parent);
    }
  }
  for (const QString& prefix : std::as_const(histories)) {
    const auto read = ascmhl::readHistory(prefix.isEmpty() ? folder : folder + u'/' + prefix);
    if (const QString* error = std::get_if<QString>(&read)) {
      // One unreadable history ends the whole check; it does not fall back to the other histories
      // or to the sha256sum lists.
      throw FileError(QStringLiteral("Read hash list"), folder, *error);
    }
    QSet<QString> good;
    for (const ascmhl::Generation& generation : std::get<QList<ascmhl::Generation>>(read)) {
      for (const ascmhl::FileHash& file : generation.files) {
        const QString path = prefix.isEmpty() ? file.path : prefix + u'/' + file.path;
        const bool failed = file.action == ascmhl::HashAction::failed;
        // Within a history, original "aa", failed "bb" leaves "aa" expected, and a later verified
        // "cc" replaces it. With failed "bb" alone, "bb" stays until a hash that did not fail
        // comes along.
        if (!failed || !good.contains(path)) {
          expected[path] = {file.xxh64};
        }
        if (!failed) {
          good.insert(path);
        }
      }
    }
  }
  return expected;
}

// Undoes the escaping of sha256Line in one pass from the left, so an escaped backslash followed by
// "n" becomes a backslash and an "n", not a newline. A single backslash at the very end is kept.
// Working on bytes before decoding is sound because no multi-byte UTF-8 character contains a
// backslash byte.
QString unescapedName(const QByteArray& name) {
  QByteArray out;
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 1 < name.size()) {
      const char next = name[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += name[i];
    }
  }
  return QString::fromUtf8(out);
}

// The digests of the folder's sha256sum lists, a later list's winning.
QMap<QString, Expected> fromSha256Lists(const QString& folder) {
  QMap<QString, Expected> expected;
  QStringList lists = QDir(folder).entryList({sha256ListPrefix + QStringLiteral("*.sha256")},
                                             QDir::Files, QDir::Name);
  for (const QString& list : std::as_const(lists)) {
    for (QByteArray line : file_ops::readWholeFile(folder + u'/' + list).split('\n')) {
      // A backslash at the start of the line says that the name is escaped. It has to go before
      // the fixed offsets below hold.
      const bool escaped = line.startsWith('\\');
      if (escaped) {
        line.remove(0, 1);
      }
      // A line is 64 digits, a space, then a space or "*", with the name from offset 66. The size
      // test comes first to keep the indexing in range, and it also drops the empty piece after
      // the last newline.
      if (line.size() < 66 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
        continue;
      }
      const QByteArray name = line.mid(66);
      // Lower case, because the digests are compared as text with the lower-case output of
      // digestsOfFile.
      expected[escaped ? unescapedName(name) : QString::fromUtf8(name)] = {
          QString::fromLatin1(line.left(64)).toLower()};
    }
  }
  return expected;
}

}  // namespace

FolderCheck checkFolder(const QString& folderArgument, bool recordCheck,
                        const std::function<void(qint64, qint64)>& progress,
                        const std::atomic<bool>* stop) {
  const QString folder = QDir(folderArgument).absolutePath();
  FolderCheck check;
  QMap<QString, Expected> expected = fromHistories(folder);
  check.against = FolderCheck::Against::hashLists;
  if (expected.isEmpty()) {
    expected = fromSha256Lists(folder);
    check.against =
        expected.isEmpty() ? FolderCheck::Against::nothing : FolderCheck::Against::sha256Lists;
  }
  if (check.against == FolderCheck::Against::nothing) {
    return check;
  }
  qint64 total = 0;
  // Each file is looked up once, before any is read, so the total is known at the first progress
  // call. The same size is added to `done`, so the two agree at the end even if a file changes
  // size meanwhile; missing files count in neither.
  QHash<QString, file_ops::FileStat> stats;
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    const file_ops::FileStat stat = file_ops::statPath(folder + u'/' + it.key());
    stats.insert(it.key(), stat);
    total += stat.isFile ? stat.size : 0;
  }
  qint64 done = 0;
  QList<ascmhl::FileHash> recorded;
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    // Looked at between files only: a file once begun is read to its end.
    if (stop && stop->load()) {
      check.cancelled = true;
      return check;
    }
    const file_ops::FileStat& stat = stats[it.key()];
    if (!stat.isFile) {
      check.files.append({it.key(), CheckedFile::State::missing});
      continue;
    }
    const FileDigests digests = digestsOfFile(folder + u'/' + it.key());
    const QString& now =
        check.against == FolderCheck::Against::hashLists ? digests.xxh64 : digests.sha256;
    const bool intact = now == it.value().digest;
    check.files.append(
        {it.key(), intact ? CheckedFile::State::intact : CheckedFile::State::changed});
    // A changed file is recorded with the hash it has now, marked failed. The mark is what lets
    // fromHistories pass over it for the earlier good hash; otherwise the next check would find
    // the changed file intact. Missing files get no entry.
    recorded.append({it.key(), stat.size, stat.modifiedUs, digests.xxh64,
                     intact ? ascmhl::HashAction::verified : ascmhl::HashAction::failed});
    done += stat.size;
    if (progress) {
      progress(done, total);
    }
  }
  for (const QString& file : filesUnder(folder)) {
    if (!expected.contains(file)) {
      check.files.append({file, CheckedFile::State::added});
    }
  }
  // The added files were appended after all the others, so the list needs sorting to be in path
  // order.
  std::sort(check.files.begin(), check.files.end(),
            [](const CheckedFile& a, const CheckedFile& b) { return a.path < b.path; });
  // addGeneration makes a history where there is none, so a folder checked against sha256sum lists
  // is left without a record. The generation goes into the top folder, with paths from there, even
  // when the hashes came from a history further down.
  if (recordCheck && check.against == FolderCheck::Against::hashLists) {
    const ascmhl::GenerationInfo info{
        QDateTime::currentDateTimeUtc(), QSysInfo::machineHostName(), QStringLiteral("Corvanta"),
        QString::fromUtf8(CORVANTA_VERSION), ascmhl::Process::inPlace};
    check.generation = ascmhl::addGeneration(folder, info, recorded);
  }
  return check;
}

}  // namespace corvanta::manifests
