/*
 * Blocking file work: paths are put into the system's own form, then files are looked at, timed,
 * replaced, renamed, listed, compared and digested. Calls that must succeed turn a failure into a
 * FileError naming the operation and the path, while yes-or-no questions answer false. A digest
 * opens a FileHandle, starts SHA-256 and feeds it chunks, either in a plain loop or from a helper
 * thread. Both ways use the calling thread's chunk buffers, so whatever those held before is
 * overwritten. FileLister and PrefixComparison keep their place between calls and are driven in
 * steps until they report the end.
 */
#include "platform/fs/file_ops.h"

#include "platform/crypto/crypto.h"
#include "platform/fs/file_error.h"
#include "platform/fs/native_path.h"
#include "platform/fs/thread_memory.h"
#include "platform/paths.h"

#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace corvanta::file_ops {

namespace fs = std::filesystem;

fs::path toFsPath(const QString& path) {
#ifdef Q_OS_WIN
  return fs::path(path.toStdWString());
#else
  return fs::path(encodeNativePath(path).toStdString());
#endif
}

QString fromFsPath(const fs::path& path) {
#ifdef Q_OS_WIN
  return QString::fromStdWString(path.native());
#else
  const std::string& bytes = path.native();
  return decodeNativePath(bytes.data(), qsizetype(bytes.size()));
#endif
}

namespace {

// The epoch of file_clock is up to the library, so the time goes through the system clock to count
// from 1970. Anything finer than a microsecond is cut off, not rounded.
qint64 toMicroseconds(fs::file_time_type time) {
  using namespace std::chrono;
  return duration_cast<microseconds>(file_clock::to_sys(time).time_since_epoch()).count();
}

fs::file_time_type fromMicroseconds(qint64 us) {
  using namespace std::chrono;
  return file_clock::from_sys(sys_time<microseconds>(microseconds(us)));
}

#ifdef Q_OS_WIN
// A FILETIME counts 100 nanoseconds since 1601.
constexpr qint64 fileTimeAt1970 = 116'444'736'000'000'000;

// Joins the two 32-bit halves, moves the zero point to 1970 and divides by 10, as ten ticks make a
// microsecond: 116444736000000010 ticks give 1.
qint64 fromFileTime(const FILETIME& time) {
  const qint64 ticks = qint64((quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - fileTimeAt1970) / 10;
}

// The reverse of fromFileTime: 1 microsecond becomes 116444736000000010 ticks, split into the low
// and high 32 bits.
FILETIME toFileTime(qint64 us) {
  const quint64 ticks = quint64(us * 10 + fileTimeAt1970);
  return FILETIME{DWORD(ticks & 0xffffffffu), DWORD(ticks >> 32)};
}

// The C library's times of mingw-w64, which std::filesystem uses, are whole seconds: Windows' own
// calls keep a file's time to the 100 nanoseconds its file systems hold.
std::optional<qint64> windowsModifiedUs(const QString& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(toFsPath(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  return fromFileTime(data.ftLastWriteTime);
}

void setWindowsModifiedUs(const QString& path, qint64 modifiedUs) {
  // Asks only for the right to change attributes and shares everything, so it gets along with
  // other openers that share in turn. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be
  // opened this way.
  const HANDLE file = ::CreateFileW(toFsPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FILETIME time = toFileTime(modifiedUs);
  const bool set = file != INVALID_HANDLE_VALUE && ::SetFileTime(file, nullptr, nullptr, &time);
  // Read before CloseHandle, which could replace the thread's last error. When the open failed,
  // SetFileTime was not called, so this is the open's own error.
  const std::error_code error(set ? 0 : int(::GetLastError()), std::system_category());
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
  }
  if (!set) {
    throw FileError(QStringLiteral("Set modification time"), path, error);
  }
}
#endif

}  // namespace

#ifdef Q_OS_WIN
// The other systems answer this from their own back-end, with one system call.
FileStat statPath(const QString& path) {
  // Device and inode stay 0 here, which is what makes fileIdentity fall back on the path. A size
  // or time that cannot be read is left at 0 while the file still counts as existing.
  FileStat result;
  std::error_code ec;
  const fs::path native = toFsPath(path);
  const fs::file_status status = fs::status(native, ec);
  if (ec || !fs::exists(status)) {
    return result;
  }
  result.exists = true;
  result.isFile = fs::is_regular_file(status);
  result.isDir = fs::is_directory(status);
  if (result.isFile) {
    const auto size = fs::file_size(native, ec);
    result.size = ec ? 0 : qint64(size);
  }
  result.modifiedUs = windowsModifiedUs(path).value_or(0);
  return result;
}
#endif

QString fileIdentity(const QString& path, const FileStat& stat) {
  if (stat.inode != 0) {
    // The colon keeps different pairs apart: device 1 with inode 23 gives "1:23", device 12 with
    // inode 3 gives "12:3".
    return QString::number(stat.device) + u':' + QString::number(stat.inode);
  }
  return toStyleSeparators(path).toLower();
}

bool fileExists(const QString& path) {
  return statPath(path).isFile;
}

bool dirExists(const QString& path) {
  return statPath(path).isDir;
}

qint64 fileLength(const QString& path) {
  std::error_code ec;
  // Unlike statPath, which reports 0 for a length it cannot read, this throws, so a result of 0
  // does mean an empty file.
  const auto size = fs::file_size(toFsPath(path), ec);
  if (ec) {
    throw FileError(QStringLiteral("Read length"), path, ec);
  }
  return qint64(size);
}

qint64 modifiedTimeUs(const QString& path) {
#ifdef Q_OS_WIN
  // When this look fails, control goes on to the standard call below, whose error code then fills
  // the FileError.
  if (const std::optional<qint64> time = windowsModifiedUs(path)) {
    return *time;
  }
#endif
  std::error_code ec;
  const auto time = fs::last_write_time(toFsPath(path), ec);
  if (ec) {
    throw FileError(QStringLiteral("Read modification time"), path, ec);
  }
  return toMicroseconds(time);
}

void setModifiedTimeUs(const QString& path, qint64 modifiedUs) {
#ifdef Q_OS_WIN
  setWindowsModifiedUs(path, modifiedUs);
  return;
#endif
  std::error_code ec;
  fs::last_write_time(toFsPath(path), fromMicroseconds(modifiedUs), ec);
  if (ec) {
    throw FileError(QStringLiteral("Set modification time"), path, ec);
  }
}

namespace {

// The nearest folder that exists, the path's own or one above it: a destination is often made by
// the copy itself. Empty when there is none.
QString nearestExistingFolder(const QString& path) {
  QString existing = path;
  // With only "/mnt/disk" present, "/mnt/disk/new/sub" is tried first, then "/mnt/disk/new", then
  // "/mnt/disk", which is returned. A relative path with no existing part runs down to an empty
  // text.
  while (!existing.isEmpty() && !dirExists(existing)) {
    QString parent = dirname(existing);
    // An absolute path whose parent comes back empty, such as "/new", still has the root above it,
    // so the root is tried before giving up.
    if (parent.isEmpty() && existing.startsWith(u'/') && existing != QStringLiteral("/")) {
      parent = QStringLiteral("/");
    }
    // A path that is its own parent cannot be climbed any further; without this test the loop
    // would not end.
    if (parent == existing) {
      return {};
    }
    existing = parent;
  }
  return existing;
}

}  // namespace

bool onOneFileSystem(const QString& first, const QString& second) {
  const QString firstFolder = nearestExistingFolder(first);
  const QString secondFolder = nearestExistingFolder(second);
  if (firstFolder.isEmpty() || secondFolder.isEmpty()) {
    return false;
  }
  const FileStat a = statPath(firstFolder);
  const FileStat b = statPath(secondFolder);
  return a.exists && b.exists && a.device == b.device;
}

std::optional<qint64> freeBytes(const QString& path) {
  const QString existing = nearestExistingFolder(path);
  if (existing.isEmpty()) {
    return std::nullopt;
  }
  const QStorageInfo storage(existing);
  if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0) {
    return std::nullopt;
  }
  return storage.bytesAvailable();
}

void makeDirs(const QString& path) {
  std::error_code ec;
  fs::create_directories(toFsPath(path), ec);
  if (ec) {
    throw FileError(QStringLiteral("Create folder"), path, ec);
  }
}

bool sameFile(const QString& a, const QString& b) {
  std::error_code ec;
  // An error, such as neither path existing, counts as "not the same file" and is not thrown.
  const bool same = fs::equivalent(toFsPath(a), toFsPath(b), ec);
  return !ec && same;
}

QByteArray readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileError(QStringLiteral("Open"), path, file.errorString());
  }
  QByteArray content = file.readAll();
  // readAll returns what it got even when it fails part way, so only this check tells a cut-off
  // read from a whole one. An empty file passes it and gives an empty array.
  if (file.error() != QFileDevice::NoError) {
    throw FileError(QStringLiteral("Read"), path, file.errorString());
  }
  return content;
}

void retryWhileHeldOpen(const std::function<void()>& step) {
#ifdef Q_OS_WIN
  // Nineteen tries, each failure followed by 50 ms of sleep, make about 950 ms; the call after the
  // loop is the twentieth, and its error reaches the caller. Exceptions other than FileError leave
  // at once. The step may run many times, so it must be able to start over from scratch.
  for (int attempt = 1; attempt < 20; ++attempt) {
    try {
      step();
      return;
    } catch (const FileError&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
#endif
  step();
}

void replaceFileAtomically(const QString& path, const QByteArray& content) {
  const QString folder = dirname(path);
  if (!folder.isEmpty()) {
    // Outside the retry: a folder that cannot be made fails the call straight away.
    makeDirs(folder);
  }
  retryWhileHeldOpen([&] {
    // Each try gets its own QSaveFile. Until commit() renames it into place the new content is
    // only in a temporary file, which is discarded when the object goes without a commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      throw FileError(QStringLiteral("Open"), path, file.errorString());
    }
    if (file.write(content) != content.size()) {
      const QString message = file.errorString();
      file.cancelWriting();
      throw FileError(QStringLiteral("Write"), path, message);
    }
    if (!file.commit()) {
      throw FileError(QStringLiteral("Replace"), path, file.errorString());
    }
  });
}

void renameFile(const QString& from, const QString& to) {
  std::error_code ec;
  fs::rename(toFsPath(from), toFsPath(to), ec);
  if (ec) {
    throw FileError(QStringLiteral("Rename"), from, ec);
  }
}

QString renameToFreeName(const QString& path, const QString& name) {
  QString free = name;
  // With "notes" and "notes-2" both taken, n reaches 3 and the file becomes "notes-3".
  for (int n = 2; statPath(free).exists; ++n) {
    free = name + QLatin1Char('-') + QString::number(n);
  }
  renameFile(path, free);
  return free;
}

char* chunkBuffer(int which) {
  // Each buffer is 1048576 bytes, 256 times 4096, so aligning the struct aligns the second buffer
  // as well as the first.
  struct alignas(4096) Buffers {
    char bytes[2][chunkBufferSize];
  };
  return ofThisThread<Buffers>().bytes[which];
}

QString sha256OfFile(const QString& path) {
  FileHandle file(path, FileHandle::Mode::read);
  QString digest = sha256OfFile(file);
  file.close();
  return digest;
}

namespace {

// Reads the file to its end on a helper thread, a chunk ahead of `consume`, which gets the chunks
// in order on the calling thread: the device reads the next chunk while this one is digested.
// Reads past the cache wait for the device each, with no read-ahead of the system's own.
void readOneChunkAhead(FileHandle& file, const std::function<void(const char*, qint64)>& consume) {
  // Fetched here and not in the reader: chunkBuffer answers per thread, so the helper would get
  // buffers of its own that the consumer does not see. `consume` must not use chunkBuffer itself,
  // or it would overwrite chunks still in use.
  char* const buffers[2] = {chunkBuffer(0), chunkBuffer(1)};
  // `full` says who owns the buffer of the same index: the reader while false, the consumer while
  // true. A full slot with a count of 0 marks the end.
  struct Slot {
    qint64 count = 0;
    bool full = false;
  };
  Slot slots[2];
  bool abandoned = false;  // the consumer stopped: the reader ends
  std::exception_ptr readError;
  std::mutex mutex;
  std::condition_variable changed;
  std::thread reader([&] {
    // Both loops go 0, 1, 0, 1, which keeps the chunks in order. If reads fill the buffer, 2.5 MiB
    // arrive as 1 MiB in buffer 0, 1 MiB in buffer 1, 0.5 MiB in buffer 0, then the end mark in
    // slot 1.
    for (int k = 0;; k ^= 1) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !slots[k].full || abandoned; });
        if (abandoned) {
          return;
        }
      }
      qint64 count = 0;
      std::exception_ptr error;
      try {
        // Read without the lock, so that the consumer can work meanwhile; the slot is not full, so
        // the consumer leaves this buffer alone.
        count = file.read(buffers[k], chunkBufferSize);
      } catch (...) {
        // An exception leaving a thread's function would end the process. It is stored instead,
        // and the count of 0 ends both loops; chunks read before it are still consumed.
        error = std::current_exception();
      }
      {
        const std::lock_guard lock(mutex);
        slots[k] = {count, true};
        readError = error;
      }
      changed.notify_all();
      if (count == 0) {
        return;
      }
    }
  });
  try {
    for (int k = 0;; k ^= 1) {
      qint64 count = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return slots[k].full; });
        count = slots[k].count;
      }
      if (count == 0) {
        break;
      }
      consume(buffers[k], count);
      {
        const std::lock_guard lock(mutex);
        slots[k].full = false;
      }
      changed.notify_all();
    }
  } catch (...) {
    {
      // The reader may be waiting for a slot that will not be emptied now, so it is told to stop.
      // It must be joined before the exception goes on: it uses this function's locals, and
      // destroying a joinable std::thread ends the process.
      const std::lock_guard lock(mutex);
      abandoned = true;
    }
    changed.notify_all();
    reader.join();
    throw;
  }
  reader.join();
  // No lock is needed, as the reader has ended.
  if (readError) {
    std::rethrow_exception(readError);
  }
}

}  // namespace

std::unique_ptr<crypto::Sha256> startSha256(const QString& path) {
  try {
    return std::make_unique<crypto::Sha256>();
  } catch (const std::runtime_error& error) {
    // Gives callers the same exception type as a failed read, with the path in it.
    throw FileError(
        QStringLiteral("Hash"), path,
        QStringLiteral("cannot start SHA-256 (%1)").arg(QString::fromStdString(error.what())));
  }
}

QString sha256OfFile(FileHandle& file) {
  const std::unique_ptr<crypto::Sha256> digest = startSha256(file.path());
  const auto consume = [&digest](const char* data, qint64 count) { digest->add(data, count); };
  // Exactly 2 MiB still takes the plain loop; one byte more starts the helper thread. The size is
  // that of the whole file, even when reading starts further in.
  if (file.isPastCache() && file.stat().size > 2 * chunkBufferSize) {
    readOneChunkAhead(file, consume);
  } else {
    // The system reads ahead by itself.
    file.adviseSequential();
    char* const buffer = chunkBuffer();
    // At the end of the file the first read gives 0, so an empty file gets the digest of no bytes.
    for (qint64 count; (count = file.read(buffer, chunkBufferSize)) > 0;) {
      consume(buffer, count);
    }
  }
  return QString::fromLatin1(digest->finish().toHex());
}

PrefixComparison::PrefixComparison(QString a, QString b, qint64 count)
    : m_a(std::move(a)), m_b(std::move(b)), m_count(count) {}

PrefixComparison::~PrefixComparison() = default;

// Call it until it returns true, then stop: the handles are closed by then, and a further call
// would open both files again. `maxBytes` must be above 0, or the comparison makes no progress.
bool PrefixComparison::step(qint64 maxBytes) {
  // Happens even for a count of 0, so a file that cannot be opened is noticed before the two are
  // called equal.
  if (!m_first) {
    m_first = std::make_unique<FileHandle>(m_a, FileHandle::Mode::read);
    m_second = std::make_unique<FileHandle>(m_b, FileHandle::Mode::read);
  }
  // A count of 10 with steps of 4 compares 4, 4 and then 2 bytes.
  const qint64 want = std::min(maxBytes, m_count - m_done);
  if (want > 0) {
    m_left.resize(std::size_t(want));
    m_right.resize(std::size_t(want));
    // A file that ends before `want` bytes counts as different, not as an error. The lengths are
    // checked first, so leftover bytes of an earlier step are not compared.
    m_equal = m_first->readFully(m_left.data(), want) == want &&
              m_second->readFully(m_right.data(), want) == want && m_left == m_right;
    m_done += want;
  }
  if (!m_equal || m_done >= m_count) {
    m_first.reset();
    m_second.reset();
    return true;
  }
  return false;
}

// One folder being listed: its path and its remaining entries, in name order.
struct FileLister::Folder {
  struct Entry {
    fs::path name;
    bool isDir;
  };
  QString path;
  std::vector<Entry> entries;
  std::size_t next = 0;
};

FileLister::FileLister(const QString& root) {
  enter(root);
}

// Defined here because Folder is incomplete in the header, and destroying the vector needs the
// whole type.
FileLister::~FileLister() = default;

// Reads the whole folder before pushing it, so a failure leaves the stack as it was. The iterator
// closes on return, so only one folder is open at a time however deep the tree is.
void FileLister::enter(const QString& folder) {
  Folder listed{folder, {}, 0};
  std::error_code ec;
  fs::directory_iterator it(toFsPath(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The entry's own type (a link stays a link), taken from the listing where the system gives
    // it: a look at every entry would cost a system call per file.
    const bool link = it->is_symlink(ec);
    // is_directory and is_regular_file follow links, so the link test has to come first. The `!ec`
    // tests stop a later call from clearing an earlier error.
    const bool isDir = !ec && !link && it->is_directory(ec);
    const bool isFile = !ec && !link && !isDir && it->is_regular_file(ec);
    if (ec) {
      // Leaves before increment(ec) runs, which would reset the error and let the listing pass as
      // complete.
      break;
    }
    if (isDir || isFile) {
      listed.entries.push_back({it->path().filename(), isDir});
    }
  }
  if (ec) {
    throw FileError(QStringLiteral("List folder"), folder, ec);
  }
  // The system gives entries in no fixed order.
  std::sort(listed.entries.begin(), listed.entries.end(),
            [](const Folder::Entry& a, const Folder::Entry& b) { return a.name < b.name; });
  m_stack.push_back(std::move(listed));
}

// For a root with a.txt, a folder b holding c.txt, and d.txt, the order is a.txt, b/c.txt, d.txt.
// True does not promise another file: when the last file fills the batch its folder is still on
// the stack, and the next call adds nothing and returns false.
bool FileLister::next(QStringList& batch, qsizetype maxCount) {
  qsizetype added = 0;
  while (!m_stack.empty() && added < maxCount) {
    Folder& top = m_stack.back();
    if (top.next == top.entries.size()) {
      m_stack.pop_back();
      continue;
    }
    // The position moves on before a subfolder is entered, so that the listing resumes after it
    // once that folder is popped.
    const Folder::Entry& entry = top.entries[top.next++];
    const QString path = joinPath(top.path, fromFsPath(entry.name));
    if (entry.isDir) {
      enter(path);  // may reallocate the stack: `top` is not used after this
    } else {
      batch.append(path);
      ++added;
    }
  }
  return !m_stack.empty();
}

qint64 FileHandle::readFully(char* buffer, qint64 maxBytes) {
  qint64 total = 0;
  while (total < maxBytes) {
    // One read may bring less than asked for, so it goes on from where the last one stopped. A
    // total below `maxBytes` therefore means that the file ended.
    const qint64 count = read(buffer + total, maxBytes - total);
    if (count == 0) {
      break;
    }
    total += count;
  }
  return total;
}

}  // namespace corvanta::file_ops
