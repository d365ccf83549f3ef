#pragma once

// ASC Media Hash List v2.0: a folder's history of hash lists, kept in its `ascmhl` folder. Each
// generation `NNNN_<folder>_<yyyy-MM-dd_HHmmss>Z.mhl` lists files by their path relative to the
// folder, with their size, time and XXH64, and the directory hashes of the folders they are in;
// `ascmhl_chain.xml` names every generation with its C4 id. Generations are written once, never
// changed. Blocking: for the I/O pool.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <variant>

namespace corvanta::ascmhl {

inline const QString historyFolderName = QStringLiteral("ascmhl");
inline const QString chainFileName = QStringLiteral("ascmhl_chain.xml");

// What a generation says of a file's hash: a first hash, a hash that matched an earlier one, or
// one that did not.
enum class HashAction { original, verified, failed };

struct FileHash {
  QString path;  // relative to the folder, "/" between folders
  qint64 size = 0;
  qint64 modifiedUs = 0;  // microseconds since the epoch
  QString xxh64;          // 16 lower-case hex digits
  HashAction action = HashAction::original;

  bool operator==(const FileHash&) const = default;
};

// A folder's content and structure hashes: the content from its files' and folders' content
// hashes alone, the structure from their names as well.
struct DirectoryHash {
  QString content;
  QString structure;
};

// The directory hashes of every folder the files lie in, by its path relative to the folder ("":
// the folder itself, the root hash), made from these files alone.
QHash<QString, DirectoryHash> directoryHashes(const QList<FileHash>& files);

// How the files were hashed: in the folder, or as they were copied there.
enum class Process { inPlace, transfer };

struct GenerationInfo {
  QDateTime created;  // in UTC
  QString hostName;
  QString toolName;
  QString toolVersion;
  Process process = Process::transfer;
};

// The generation's XML. `folder` gives the folders' modification times.
QByteArray generationXml(const GenerationInfo& info, const QList<FileHash>& files,
                         const QString& folder);

// The C4 id of the bytes: "c4" and the SHA-512 digest in base 58, 90 characters.
QString c4Id(const QByteArray& bytes);

// One generation as it was read.
struct Generation {
  int number = 0;
  QString fileName;  // in the history folder
  QList<FileHash> files;
};

// The generations of `folder`'s history, oldest first; empty when it has none; a description of
// what is wrong when a generation cannot be read.
std::variant<QList<Generation>, QString> readHistory(const QString& folder);

// Adds the next generation to `folder`'s history (making it when there is none) and names it in
// the chain; returns the generation's path. Throws FileError.
QString addGeneration(const QString& folder, const GenerationInfo& info,
                      const QList<FileHash>& files);

}  // namespace corvanta::ascmhl
