#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Blocking file-system primitives. They run on the I/O pool (see async_fs.h), never on the event
// loop; failures throw FileError, whose text holds the operation, the path and the system message.
namespace corvanta::crypto {
class Sha256;
}

namespace corvanta::file_ops {

std::filesystem::path toFsPath(const QString& path);
QString fromFsPath(const std::filesystem::path& path);

// What one look at a path tells, following links. `exists` is false when the path is missing or
// cannot be looked at.
struct FileStat {
  bool exists = false;
  bool isFile = false;
  bool isDir = false;
  qint64 size = 0;
  qint64 modifiedUs = 0;  // last modification, microseconds since the Unix epoch
  quint64 device = 0;     // with `inode`, which file this is (POSIX; 0 where unknown)
  quint64 inode = 0;
};
FileStat statPath(const QString& path);
// A text that is equal for two paths exactly when they name the same file: the device and inode
// where the system gives them, else the path in lower case (Windows).
QString fileIdentity(const QString& path, const FileStat& stat);

bool fileExists(const QString& path);  // a plain file (through links)
bool dirExists(const QString& path);   // a folder (through links)
qint64 fileLength(const QString& path);
qint64 modifiedTimeUs(const QString& path);
void setModifiedTimeUs(const QString& path, qint64 modifiedUs);
// How finely the file system that holds `path` (or its nearest existing folder above) keeps
// modification times, in microseconds: a copy's time may differ from its source's by less than
// this. 2 s on FAT, 10 ms on exFAT, 1 where times are kept to the microsecond or finer; a file
// system it cannot tell (FUSE, network shares) counts as 2 s, the coarsest of them.
qint64 modifiedTimeGranularityUs(const QString& path);
// The bytes the file system that holds `path` (or its nearest existing folder above) lets this
// user write; none where it cannot be told.
std::optional<qint64> freeBytes(const QString& path);
// Whether both paths (or their nearest existing folders above) lie on one file system, which
// their copies then share the free room of.
bool onOneFileSystem(const QString& first, const QString& second);
// Creates the folder and every missing folder above it; an existing folder is no error.
void makeDirs(const QString& path);
// Whether both paths name the same existing file on disk (same device and inode, through links).
bool sameFile(const QString& a, const QString& b);

QByteArray readWholeFile(const QString& path);
// Runs `step`, which renames or replaces a file and throws FileError when it cannot. On Windows a
// file that another program has open without letting it be deleted can be neither renamed nor
// replaced (Qt's readers open files so, and virus scanners and indexers do for a moment after a
// write): there a failed step is tried again, for about a second, before its error goes on.
void retryWhileHeldOpen(const std::function<void()>& step);
// Replaces the file's content through a temporary file in the same folder and a rename, creating
// the folder first (tried again while held open, above); a failure leaves the old file as it was.
void replaceFileAtomically(const QString& path, const QByteArray& content);
// Renames (moves) a file within its file system. Needs no access to the file's content, only to
// the folders. An existing file at `to` is replaced.
void renameFile(const QString& from, const QString& to);
// Renames the file at `path` to `name`, or to `name-2`, `name-3`... when that is taken, so that no
// earlier file is replaced; returns the name it now has.
QString renameToFreeName(const QString& path, const QString& name);
class FileHandle;
// The calling thread's two buffers (`which` 0 or 1) for moving a file a chunk at a time: 1 MiB
// each, aligned to 4096 bytes, kept for the thread's life. A fresh buffer for every file would
// cost a page fault for every 4 KiB of it each time.
inline constexpr qint64 chunkBufferSize = 1 << 20;
char* chunkBuffer(int which = 0);
// A SHA-256 digest to feed with the content of the file at `path`; throws FileError ("Hash") when
// none can be started.
std::unique_ptr<crypto::Sha256> startSha256(const QString& path);
// The SHA-256 digest of the file's whole content, streamed, as 64 lower-case hex digits.
QString sha256OfFile(const QString& path);
// The same, reading an open file from its current position to its end. A file read past the cache
// is read a chunk ahead on a helper thread, so that the device reads while the digest computes.
QString sha256OfFile(FileHandle& file);
// The same, for what the device holds: the file's data is flushed to the device first, and read
// back past the system's cache where the system allows it (file_ops_posix.cpp, file_ops_win.cpp).
QString sha256OfFileOnDevice(const QString& path);
// The same for a file flushed since it was last written (`flushToDevice`): its pages are dropped
// from the cache and it is read back past the cache where the system allows it, with no flush of
// its own.
QString sha256OfFlushedFile(const QString& path);
// Makes sure that what was written to every listed file has reached its device: on Linux, for more
// than a few files, one flush of each file system they lie on (syncfs), which costs one journal
// commit for many files instead of one for each; otherwise each file's data flushed in turn.
// Throws FileError naming the file whose flush failed.
void flushToDevice(const QStringList& paths);
// Starts reading at most the first `maxLength` bytes of a file into the cache, without waiting for
// it. A file that cannot be opened is left alone. Never for a database's files: it opens and closes
// a descriptor of its own, and closing one drops every POSIX lock the process holds on the file,
// SQLite's included.
void prefetchFile(const QString& path, qint64 maxLength);
class PrefixComparison;

// Lists the plain files under a folder, recursively and depth first, without following links:
// folders are entered, links and special files are left out. Entries of a folder come in name
// order. An unreadable folder anywhere fails the listing.
class FileLister final {
public:
  explicit FileLister(const QString& root);
  ~FileLister();
  FileLister(const FileLister&) = delete;
  FileLister& operator=(const FileLister&) = delete;

  // Appends up to `maxCount` further files to `batch`; returns false once the listing is done.
  bool next(QStringList& batch, qsizetype maxCount);

private:
  struct Folder;
  void enter(const QString& folder);
  std::vector<Folder> m_stack;
};

// An open file for the chunked copy, the digests and the partial-copy checks. On POSIX systems it
// is a plain descriptor, opened by the name's bytes (file_ops_posix.cpp, file_ops_win.cpp).
class FileHandle final {
public:
  // `append` positions the file at its end, so that new bytes follow what it holds; `create` makes
  // a new file and fails when the name is taken, never writing over what is there.
  enum class Mode { read, truncate, append, create };
  FileHandle(const QString& path, Mode mode);  // throws FileError
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  const QString& path() const { return m_path; }
  // Reads up to `maxBytes` into `buffer`; 0 at the end of the file.
  qint64 read(char* buffer, qint64 maxBytes);
  // Reads until `maxBytes` have come or the file ends.
  qint64 readFully(char* buffer, qint64 maxBytes);
  void write(const char* data, qint64 count);
  void seek(qint64 offset);
  // The length and modification time of the open file.
  FileStat stat();
  // Gives the file the modification time. Throws FileError where the file system refuses it.
  void setModifiedTimeUs(qint64 modifiedUs);
  // Tells the system that the file is read from start to end: a wider read-ahead.
  void adviseSequential();
  // Starts writing the file's changed pages to the device without waiting for them.
  void startWriteBack();
  // Flushes the file's data to the device.
  void flushToDevice();
  // Flushes the file's data to the device, then drops its pages from the cache so that the next
  // read comes from the device.
  void syncToDevice();
  // Drops the file's pages from the cache (those not waiting to be written), so that the next
  // read comes from the device.
  void dropCachedPages();
  // Flushes every file of the file system the file lies on to its device where the system can
  // (Linux), else the file's own data.
  void flushFileSystem();
  // Reads and writes from here on go between the device and the caller's buffer, past the
  // system's cache, where the file system allows it (false where it does not); `false` brings the
  // cache back. Past the cache, each read and write must start at a multiple of 4096 bytes and use
  // a buffer aligned to 4096 bytes; one whose length is no such multiple (the end of a file) goes
  // through the cache, and a file system that refuses one after all is used through the cache
  // from there on.
  bool setPastCache(bool pastCache);
  bool readPastCache() { return setPastCache(true); }
  bool isPastCache() const { return m_pastCache; }
  void close();

  // Moves up to `maxBytes` from `from`'s position to `to`'s inside the operating system, advancing
  // both. Returns the bytes moved (0 at the end of `from`, or when a file system moves nothing),
  // or nothing when the system or these file systems refuse it: the caller reads and writes.
  static std::optional<qint64> copyInSystem(FileHandle& from, FileHandle& to, qint64 maxBytes);

private:
  QString m_path;
  bool m_pastCache = false;
#ifdef Q_OS_WIN
  QFile m_file;
#else
  int m_fd = -1;
#endif
};

// Whether the first `count` bytes of two files are equal (both at least that long), compared a
// chunk at a time so that the caller can look at cancel and pause requests between chunks. The
// first step opens both files; a read error throws FileError.
class PrefixComparison final {
public:
  PrefixComparison(QString a, QString b, qint64 count);
  ~PrefixComparison();
  PrefixComparison(const PrefixComparison&) = delete;
  PrefixComparison& operator=(const PrefixComparison&) = delete;

  // Compares up to `maxBytes` more; true once the answer is known (the files are then closed).
  bool step(qint64 maxBytes);
  bool isEqual() const { return m_equal; }

private:
  QString m_a;
  QString m_b;
  qint64 m_count;
  qint64 m_done = 0;
  bool m_equal = true;
  std::unique_ptr<FileHandle> m_first;
  std::unique_ptr<FileHandle> m_second;
  std::vector<char> m_left;
  std::vector<char> m_right;
};

}  // namespace corvanta::file_ops
