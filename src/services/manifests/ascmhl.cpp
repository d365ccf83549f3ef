/*
 * Writes and reads hash list histories in the ASC MHL XML form: numbered generation files and a
 * chain file naming each with its C4 id. `addGeneration` finds the next number, has
 * `generationXml` build the list, writes it to a new file and only then adds it to the chain. For
 * the list, the flat file paths are turned into a tree of `Folder`s, which `hashFolder` sums up
 * from the leaves to the root. `readHistory` goes the other way and returns the files of each
 * generation. Reading reports an error as text in its result, while writing throws `FileError`.
 */
#include "services/manifests/ascmhl.h"

#include "platform/crypto/xxh64.h"
#include "platform/fs/file_error.h"
#include "platform/fs/file_ops.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace corvanta::ascmhl {

namespace {

const QString generationNamespace = QStringLiteral("urn:ASC:MHL:v2.0");
const QString chainNamespace = QStringLiteral("urn:ASC:MHL:DIRECTORY:v2.0");

// Hashes are combined as raw bytes, not as their hexadecimal text, which would give other results.
QByteArray hashBytes(const QString& hex) {
  return QByteArray::fromHex(hex.toLatin1());
}

// Sorting first makes the result depend on the set of pieces and not on the order they were
// gathered in. The list is taken by value because it is sorted in place.
QString hashOfSorted(QList<QByteArray> pieces) {
  std::sort(pieces.begin(), pieces.end());
  return crypto::Xxh64::hex(crypto::Xxh64::of(pieces.join()));
}

// A folder of the listed files: the content hashes of its files, and its folders, by name.
struct Folder {
  QMap<QString, QString> files;
  QMap<QString, Folder> folders;
};

// Builds the tree from relative paths: "A001/CLIP/x.mov" puts "x.mov" into the folder "CLIP"
// inside "A001". Empty parts are dropped, so a doubled slash makes no folder, and a path with no
// parts left is skipped.
Folder treeOf(const QList<FileHash>& files) {
  Folder root;
  for (const FileHash& file : files) {
    QStringList parts = file.path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
      continue;
    }
    const QString name = parts.takeLast();
    Folder* folder = &root;
    for (const QString& part : std::as_const(parts)) {
      // The subscript creates the folder the first time it is met and finds it again afterwards.
      folder = &folder->folders[part];
    }
    // A path listed twice keeps the hash of its last entry.
    folder->files.insert(name, file.xxh64);
  }
  return root;
}

// Works out two hashes for a folder after those of its subfolders, and puts both into `out` under
// the folder's relative path, the root's under an empty one. The content hash covers only the
// hashes within, the structure hash the names as well: renaming a file changes the second and not
// the first.
DirectoryHash hashFolder(const Folder& folder, const QString& path,
                         QHash<QString, DirectoryHash>& out) {
  QList<QByteArray> content;
  QList<QByteArray> structure;
  for (auto file = folder.files.cbegin(); file != folder.files.cend(); ++file) {
    const QByteArray hash = hashBytes(file.value());
    content.append(hash);
    // For the structure, a file counts as the hash of its name's UTF-8 bytes followed by the bytes
    // of its content hash.
    structure.append(hashBytes(crypto::Xxh64::hex(crypto::Xxh64::of(file.key().toUtf8() + hash))));
  }
  for (auto sub = folder.folders.cbegin(); sub != folder.folders.cend(); ++sub) {
    const QString subPath = path.isEmpty() ? sub.key() : path + u'/' + sub.key();
    const DirectoryHash hashes = hashFolder(sub.value(), subPath, out);
    // A subfolder hands its content hash up to the content and its structure hash, joined with its
    // name, to the structure. A renamed file deep down thus changes the structure hash of every
    // folder above it.
    content.append(hashBytes(hashes.content));
    structure.append(hashBytes(
        crypto::Xxh64::hex(crypto::Xxh64::of(sub.key().toUtf8() + hashBytes(hashes.structure)))));
  }
  const DirectoryHash hashes{hashOfSorted(content), hashOfSorted(structure)};
  out.insert(path, hashes);
  return hashes;
}

QString dateText(const QDateTime& time) {
  // The offset is written as fixed text, which is right only because the time is turned into UTC
  // first: 14:30 at +02:00 becomes 12:30:00+00:00.
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00");
}

QString dateTextOfUs(qint64 us) {
  // Fractions of a second are dropped: 1500000 microseconds are 1500 milliseconds and are written
  // as second 1. A time read back from a list is therefore in whole seconds.
  return dateText(QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC));
}

QString actionName(HashAction action) {
  switch (action) {
    case HashAction::original:
      return QStringLiteral("original");
    case HashAction::verified:
      return QStringLiteral("verified");
    case HashAction::failed:
      return QStringLiteral("failed");
  }
  return QString();
}

void writeHashPair(QXmlStreamWriter& xml, const DirectoryHash& hashes, const QString& date) {
  for (const auto& [element, value] : {std::pair{QStringLiteral("content"), hashes.content},
                                       std::pair{QStringLiteral("structure"), hashes.structure}}) {
    xml.writeStartElement(element);
    xml.writeStartElement(QStringLiteral("xxh64"));
    xml.writeAttribute(QStringLiteral("hashdate"), date);
    xml.writeCharacters(value);
    xml.writeEndElement();
    xml.writeEndElement();
  }
}

// The hashes of `folder`'s files and folders in name order, each folder's after its content.
void writeEntries(QXmlStreamWriter& xml, const Folder& folder, const QString& path,
                  const QHash<QString, FileHash>& byPath,
                  const QHash<QString, DirectoryHash>& directories, const QString& root,
                  const QString& date) {
  // Files and folders are merged and sorted together, so a folder stands among the files where its
  // name falls.
  QStringList names = folder.files.keys() + folder.folders.keys();
  std::sort(names.begin(), names.end());
  for (const QString& name : std::as_const(names)) {
    const QString childPath = path.isEmpty() ? name : path + u'/' + name;
    if (folder.files.contains(name)) {
      // The path joined from the tree must equal the one the file was listed under, so listed
      // paths need single slashes between their parts and none at either end.
      const FileHash& file = byPath[childPath];
      xml.writeStartElement(QStringLiteral("hash"));
      xml.writeStartElement(QStringLiteral("path"));
      xml.writeAttribute(QStringLiteral("size"), QString::number(file.size));
      xml.writeAttribute(QStringLiteral("lastmodificationdate"), dateTextOfUs(file.modifiedUs));
      xml.writeCharacters(childPath);
      xml.writeEndElement();
      xml.writeStartElement(QStringLiteral("xxh64"));
      xml.writeAttribute(QStringLiteral("action"), actionName(file.action));
      xml.writeAttribute(QStringLiteral("hashdate"), date);
      xml.writeCharacters(file.xxh64);
      xml.writeEndElement();
      xml.writeEndElement();
    }
    if (folder.folders.contains(name)) {
      writeEntries(xml, folder.folders[name], childPath, byPath, directories, root, date);
      xml.writeStartElement(QStringLiteral("directoryhash"));
      xml.writeStartElement(QStringLiteral("path"));
      // The folder's time comes from the disk and not from the list. A folder that is not there is
      // still written with its hashes, only without the date.
      const file_ops::FileStat stat = file_ops::statPath(root + u'/' + childPath);
      if (stat.exists) {
        xml.writeAttribute(QStringLiteral("lastmodificationdate"), dateTextOfUs(stat.modifiedUs));
      }
      xml.writeCharacters(childPath);
      xml.writeEndElement();
      writeHashPair(xml, directories[childPath], date);
      xml.writeEndElement();
    }
  }
}

const QRegularExpression& generationName() {
  // Compiled once and shared. "0003_A001_CLIP_2024-05-03_123000Z.mhl" matches and captures "0003";
  // underscores in the folder's name do no harm, since the date and time are matched at the end.
  static const QRegularExpression pattern(
      QStringLiteral(R"(^(\d{4})_.*_\d{4}-\d{2}-\d{2}_\d{6}Z\.mhl$)"));
  return pattern;
}

// Returns the listed files, or a message when the file cannot be opened or is not well-formed XML.
std::variant<QList<FileHash>, QString> readGeneration(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
  }
  QXmlStreamReader xml(&file);
  QList<FileHash> files;
  // Set only between the start and end of a `hash` element. The `path` and `xxh64` elements of
  // directory and root hashes fall outside it and are passed over; otherwise folders would be read
  // as files.
  std::optional<FileHash> current;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto name = xml.name();
      if (name == u"hash") {
        current = FileHash{};
      } else if (current && name == u"path") {
        // Attributes are read before `readElementText`, which moves the reader on to the closing
        // tag. A missing or unreadable size becomes 0.
        current->size = xml.attributes().value(QStringLiteral("size")).toLongLong();
        const QDateTime time = QDateTime::fromString(
            xml.attributes().value(QStringLiteral("lastmodificationdate")).toString(), Qt::ISODate);
        current->modifiedUs = time.isValid() ? time.toMSecsSinceEpoch() * 1000 : 0;
        current->path = xml.readElementText();
      } else if (current && name == u"xxh64") {
        const auto action = xml.attributes().value(QStringLiteral("action"));
        // An action that is missing or has another name is read as original.
        current->action = action == u"failed"     ? HashAction::failed
                          : action == u"verified" ? HashAction::verified
                                                  : HashAction::original;
        // Brought to lower case without surrounding blanks, so that hashes can be compared as
        // text.
        current->xxh64 = xml.readElementText().trimmed().toLower();
      }
    } else if (xml.isEndElement() && xml.name() == u"hash" && current) {
      // An entry without a path or an xxh64 value, such as one that holds only another kind of
      // hash, is left out and is no error.
      if (!current->path.isEmpty() && !current->xxh64.isEmpty()) {
        files.append(*current);
      }
      current.reset();
    }
  }
  // Entries read before the error are not returned, so a list cut short is not taken for a
  // complete one.
  if (xml.hasError()) {
    return QStringLiteral("%1 is not a hash list: %2").arg(path, xml.errorString());
  }
  return files;
}

struct ChainEntry {
  int number = 0;
  QString path;
  QString c4;
};

QList<ChainEntry> readChain(const QString& path) {
  QList<ChainEntry> entries;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // A history that has no chain file yet reads as an empty chain, which `addGeneration` then
    // begins.
    return entries;
  }
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) {
      continue;
    }
    if (xml.name() == u"hashlist") {
      // Each `hashlist` opens an entry, and the `path` and `c4` that follow fill in the last one.
      // Before the first there is no entry to fill, hence the checks for an empty list.
      entries.append(
          ChainEntry{xml.attributes().value(QStringLiteral("sequencenr")).toInt(), {}, {}});
    } else if (!entries.isEmpty() && xml.name() == u"path") {
      entries.last().path = xml.readElementText();
    } else if (!entries.isEmpty() && xml.name() == u"c4") {
      entries.last().c4 = xml.readElementText();
    }
  }
  return entries;
}

QByteArray chainXml(const QList<ChainEntry>& entries) {
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(2);
  xml.writeStartDocument();
  // Declared before the root element, the default namespace is written on it, and the elements
  // inside need no prefix.
  xml.writeDefaultNamespace(chainNamespace);
  xml.writeStartElement(chainNamespace, QStringLiteral("ascmhldirectory"));
  for (const ChainEntry& entry : entries) {
    xml.writeStartElement(QStringLiteral("hashlist"));
    xml.writeAttribute(QStringLiteral("sequencenr"), QString::number(entry.number));
    xml.writeTextElement(QStringLiteral("path"), entry.path);
    xml.writeTextElement(QStringLiteral("c4"), entry.c4);
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes;
}

}  // namespace

// Keys are paths relative to the listed root. The root's own entry, under an empty path, is there
// even when `files` is empty.
QHash<QString, DirectoryHash> directoryHashes(const QList<FileHash>& files) {
  QHash<QString, DirectoryHash> out;
  hashFolder(treeOf(files), QString(), out);
  return out;
}

QByteArray generationXml(const GenerationInfo& info, const QList<FileHash>& files,
                         const QString& folder) {
  // One moment, the creation time, serves as the date of the list and of every hash in it.
  const QString date = dateText(info.created);
  const Folder tree = treeOf(files);
  QHash<QString, DirectoryHash> directories;
  hashFolder(tree, QString(), directories);
  QHash<QString, FileHash> byPath;
  for (const FileHash& file : files) {
    // As in the tree, the last entry of a path listed twice is the one that counts.
    byPath.insert(file.path, file);
  }
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(2);
  xml.writeStartDocument();
  xml.writeDefaultNamespace(generationNamespace);
  xml.writeStartElement(generationNamespace, QStringLiteral("hashlist"));
  xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
  xml.writeStartElement(QStringLiteral("creatorinfo"));
  xml.writeTextElement(QStringLiteral("creationdate"), date);
  xml.writeTextElement(QStringLiteral("hostname"), info.hostName);
  xml.writeStartElement(QStringLiteral("tool"));
  xml.writeAttribute(QStringLiteral("version"), info.toolVersion);
  xml.writeCharacters(info.toolName);
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeStartElement(QStringLiteral("processinfo"));
  xml.writeTextElement(QStringLiteral("process"), info.process == Process::transfer
                                                      ? QStringLiteral("transfer")
                                                      : QStringLiteral("in-place"));
  // Without files there is neither a root hash nor a `hashes` element, though the creator and
  // process details are still written.
  if (!files.isEmpty()) {
    xml.writeStartElement(QStringLiteral("roothash"));
    writeHashPair(xml, directories[QString()], date);
    xml.writeEndElement();
  }
  xml.writeStartElement(QStringLiteral("ignore"));
  // The history's own folder is named as ignored, since it changes with each generation and is no
  // part of what is hashed.
  xml.writeTextElement(QStringLiteral("pattern"), historyFolderName);
  xml.writeTextElement(QStringLiteral("pattern"), historyFolderName + u'/');
  xml.writeEndElement();
  xml.writeEndElement();
  if (!files.isEmpty()) {
    xml.writeStartElement(QStringLiteral("hashes"));
    writeEntries(xml, tree, QString(), byPath, directories, folder, date);
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes;
}

QString c4Id(const QByteArray& bytes) {
  static constexpr char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  QByteArray number = QCryptographicHash::hash(bytes, QCryptographicHash::Sha512);
  QByteArray digits;
  // Repeated division of the big-endian number by 58.
  while (std::any_of(number.cbegin(), number.cend(), [](char c) { return c != 0; })) {
    int remainder = 0;
    for (char& byte : number) {
      // Long division, one byte at a time. The remainder is at most 57, so the value is at most 57
      // * 256 + 255 = 14847 and its quotient 255, which fits the byte. For the number 256 the
      // first pass leaves 4 with remainder 24, "R", and the second gives 4, "5": together "5R".
      const int value = remainder * 256 + static_cast<unsigned char>(byte);
      byte = static_cast<char>(value / 58);
      remainder = value % 58;
    }
    // Each pass yields the lowest digit still left, so digits are added at the front.
    digits.prepend(alphabet[remainder]);
  }
  // "1" is the alphabet's zero, so the filling leaves the number unchanged and gives all ids one
  // length.
  while (digits.size() < 88) {
    digits.prepend('1');
  }
  return QStringLiteral("c4") + QString::fromLatin1(digits);
}

// A folder without a history gives an empty list. Files whose names do not fit the pattern are
// ignored, but one fitting file that cannot be read makes the whole result its error message, so a
// gap does not go unnoticed.
std::variant<QList<Generation>, QString> readHistory(const QString& folder) {
  const QDir history(folder + u'/' + historyFolderName);
  QList<Generation> generations;
  if (!history.exists()) {
    return generations;
  }
  const QStringList names = history.entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    const QRegularExpressionMatch match = generationName().match(name);
    if (!match.hasMatch()) {
      continue;
    }
    auto files = readGeneration(history.filePath(name));
    if (const QString* error = std::get_if<QString>(&files)) {
      return *error;
    }
    generations.append({match.captured(1).toInt(), name, std::get<QList<FileHash>>(files)});
  }
  std::sort(generations.begin(), generations.end(),
            [](const Generation& a, const Generation& b) { return a.number < b.number; });
  return generations;
}

// Returns the path of the new generation file, and throws `FileError` when it cannot be created or
// written.
QString addGeneration(const QString& folder, const GenerationInfo& info,
                      const QList<FileHash>& files) {
  const QString historyPath = folder + u'/' + historyFolderName;
  file_ops::makeDirs(historyPath);
  // The next number follows the highest one found, not the count of files: after 0001 and 0003
  // comes 0004, and the gap stays.
  int last = 0;
  for (const QString& name : QDir(historyPath).entryList(QDir::Files)) {
    const QRegularExpressionMatch match = generationName().match(name);
    if (match.hasMatch()) {
      last = std::max(last, match.captured(1).toInt());
    }
  }
  // Built once, before the loop: the number appears only in the file's name and in the chain, so
  // another try can write the same bytes.
  const QByteArray xml = generationXml(info, files, folder);
  const QString folderName = QDir(folder).dirName();
  const QString stamp = info.created.toUTC().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
  // A generation is never written over: one that appears meanwhile takes the next number.
  for (int number = last + 1;; ++number) {
    // Gives names such as "0004_A001_2024-05-03_123000Z.mhl", which `generationName` must match
    // for the file to be found again. The folder's name and the stamp go in with one call, so a
    // "%3" in the folder's name is not taken for a place to fill.
    const QString name =
        QStringLiteral("%1_%2_%3Z.mhl").arg(number, 4, 10, QLatin1Char('0')).arg(folderName, stamp);
    QFile file(historyPath + u'/' + name);
    // `NewOnly` makes the open fail when the file exists, so testing and creating are one step.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      // Only a name already taken leads to another try, and the tries are limited: with `last` at
      // 3, numbers 4 to 103 are attempted. Any other failure, such as a folder that cannot be
      // written to, throws at once.
      if (file.exists() && number < last + 100) {
        continue;
      }
      throw FileError(QStringLiteral("Write hash list"), file.fileName(), file.errorString());
    }
    // Flushed here so that a write error shows before the chain names the file.
    if (file.write(xml) != xml.size() || !file.flush()) {
      throw FileError(QStringLiteral("Write hash list"), file.fileName(), file.errorString());
    }
    file.close();
    const QString chainPath = historyPath + u'/' + chainFileName;
    QList<ChainEntry> chain = readChain(chainPath);
    // The id is taken from the same bytes that were written, so it can be checked against the file
    // later.
    chain.append({number, name, c4Id(xml)});
    // The chain comes last and is replaced as a whole with its earlier entries: if adding stops
    // before this point, the old chain still stands and names no unfinished file.
    file_ops::replaceFileAtomically(chainPath, chainXml(chain));
    return file.fileName();
  }
}

}  // namespace corvanta::ascmhl
