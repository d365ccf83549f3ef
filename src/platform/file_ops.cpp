/*
 * Stats, reads, writes, hashes, compares and lists files through one interface over POSIX calls,
 * std::filesystem and Qt. Paths come in as QString and are turned into the system's own form for
 * the native calls. FileHandle wraps one open file, with a QFile body on Windows and a descriptor
 * body elsewhere; hashing and comparing read through it. Hashing chooses between a plain loop and
 * a helper thread that reads one chunk ahead, both with buffers owned by the calling thread.
 * FileLister walks a folder tree in batches, keeping the folders it has not finished on a stack.
 */
#include "platform/file_ops.h"

#include "platform/file_error.h"
#include "platform/native_path.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QSaveFile>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace corvanta::fileops {

namespace fs = std::filesystem;

fs::path toFsPath(const QString& path) {
#ifdef Q_OS_WIN
  return fs::path(path.toStdWString());
#else
  return fs::path(encodeNativePath(path).toStdString());
#endif
}

// The inverse of toFsPath: listed names must come back through here, so that a later call with the
// resulting QString reaches the same file.
QString fromFsPath(const fs::path& path) {
#ifdef Q_OS_WIN
  return QString::fromStdWString(path.native());
#else
  const std::string& bytes = path.native();
  return decodeNativePath(bytes.data(), qsizetype(bytes.size()));
#endif
}

namespace {

// The file clock may count from another epoch than 1970, so the time goes through the system clock
// before its microseconds are taken.
qint64 toMicroseconds(fs::file_time_type time) {
  using namespace std::chrono;
  return duration_cast<microseconds>(file_clock::to_sys(time).time_since_epoch()).count();
}

fs::file_time_type fromMicroseconds(qint64 us) {
  using namespace std::chrono;
  return file_clock::from_sys(sys_time<microseconds>(microseconds(us)));
}

}  // namespace

// Never throws for a file that cannot be examined: a missing file and one that may not be reached
// both give a result with exists false. Links are followed, so the answer describes the target.
FileStat statPath(const QString& path) {
  FileStat result;
#ifdef Q_OS_UNIX
  // One system call for everything the engine asks of a file.
  struct stat info {};
  if (::stat(encodeNativePath(path).constData(), &info) != 0) {
    return result;
  }
  result.exists = true;
  result.isFile = S_ISREG(info.st_mode);
  result.isDir = S_ISDIR(info.st_mode);
  result.size = info.st_size;
  // The nanoseconds count forward from the second even before 1970: half a second before the epoch
  // is -1 s + 500,000,000 ns, which gives -1,000,000 + 500,000 = -500,000.
  result.modifiedUs = qint64(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000;
#else
  std::error_code ec;
  const fs::path native = toFsPath(path);
  const fs::file_status status = fs::status(native, ec);
  if (ec || !fs::exists(status)) {
    return result;
  }
  result.exists = true;
  result.isFile = fs::is_regular_file(status);
  result.isDir = fs::is_directory(status);
  // Only a regular file is asked for its size. A size or time that cannot be read becomes 0 and
  // leaves exists true, as the file was already found.
  if (result.isFile) {
    const auto size = fs::file_size(native, ec);
    result.size = ec ? 0 : qint64(size);
  }
  const auto time = fs::last_write_time(native, ec);
  result.modifiedUs = ec ? 0 : toMicroseconds(time);
#endif
  return result;
}

bool fileExists(const QString& path) {
  return statPath(path).isFile;
}

bool dirExists(const QString& path) {
  return statPath(path).isDir;
}

// Unlike statPath, this throws when the length cannot be read, so a caller can tell an empty file
// from a missing one.
qint64 fileLength(const QString& path) {
  std::error_code ec;
  const auto size = fs::file_size(toFsPath(path), ec);
  if (ec) {
    throw FileError(QStringLiteral("Read length"), path, ec);
  }
  return qint64(size);
}

qint64 modifiedTimeUs(const QString& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(toFsPath(path), ec);
  if (ec) {
    throw FileError(QStringLiteral("Read modification time"), path, ec);
  }
  return toMicroseconds(time);
}

void setModifiedTimeUs(const QString& path, qint64 modifiedUs) {
  std::error_code ec;
  fs::last_write_time(toFsPath(path), fromMicroseconds(modifiedUs), ec);
  if (ec) {
    throw FileError(QStringLiteral("Set modification time"), path, ec);
  }
}

void makeDirs(const QString& path) {
  std::error_code ec;
  fs::create_directories(toFsPath(path), ec);
  if (ec) {
    throw FileError(QStringLiteral("Create folder"), path, ec);
  }
}

// Compares the files that the paths lead to, not the spelling of the paths. Any error, such as a
// missing file, counts as not the same.
bool sameFile(const QString& a, const QString& b) {
  std::error_code ec;
  const bool same = fs::equivalent(toFsPath(a), toFsPath(b), ec);
  return !ec && same;
}

QByteArray readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileError(QStringLiteral("Open"), path, file.errorString());
  }
  QByteArray content = file.readAll();
  // readAll() returns what it got before a failure, so only the error state tells a cut-off
  // content from a whole one.
  if (file.error() != QFileDevice::NoError) {
    throw FileError(QStringLiteral("Read"), path, file.errorString());
  }
  return content;
}

// QSaveFile writes to a temporary file and commit() renames it over the target, so a reader sees
// the old content or the new, never a part. Any throw before the commit succeeds leaves the old
// file in place.
void replaceFileAtomically(const QString& path, const QByteArray& content) {
  const QString folder = dirname(path);
  // The temporary file lies beside the target, so the folder must exist before open(). A bare file
  // name has no folder to make.
  if (!folder.isEmpty()) {
    makeDirs(folder);
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    throw FileError(QStringLiteral("Open"), path, file.errorString());
  }
  if (file.write(content) != content.size()) {
    // Taken before cancelWriting(), which can set an error of its own.
    const QString message = file.errorString();
    file.cancelWriting();
    throw FileError(QStringLiteral("Write"), path, message);
  }
  if (!file.commit()) {
    throw FileError(QStringLiteral("Replace"), path, file.errorString());
  }
}

void copyFile(const QString& from, const QString& to) {
  std::error_code ec;
  // With the option none an existing target is an error and is not overwritten.
  fs::copy_file(toFsPath(from), toFsPath(to), fs::copy_options::none, ec);
  if (ec) {
    throw FileError(QStringLiteral("Copy"), to, ec);
  }
}

// Gives one of two buffers that belong to the calling thread; `which` must be 0 or 1. They are
// reused by every call on that thread, so their content lasts only until the next user, and they
// are freed when the thread ends.
char* chunkBuffer(int which) {
  // Reads past the cache need aligned memory, hence the alignment to 4096 bytes. The second buffer
  // is aligned as well only while chunkBufferSize is a multiple of 4096.
  struct alignas(4096) Buffers {
    char bytes[2][chunkBufferSize];
  };
  thread_local const std::unique_ptr<Buffers> buffers = std::make_unique<Buffers>();
  return buffers->bytes[which];
}

QString sha256OfFile(const QString& path) {
  FileHandle file(path, FileHandle::Mode::read);
  QString digest = sha256OfFile(file);
  // Closed here and not left to the destructor, which has no way to report a failed close.
  file.close();
  return digest;
}

namespace {

// Reads the file to its end on a helper thread, a chunk ahead of `consume`, which gets the chunks
// in order on the calling thread: the device reads the next chunk while this one is digested.
// Reads past the cache wait for the device each, with no read-ahead of the system's own.
void readOneChunkAhead(FileHandle& file, const std::function<void(const char*, qint64)>& consume) {
  // Fetched on the calling thread, since the buffers are per thread: inside the reader,
  // chunkBuffer() would give that thread's own pair.
  char* const buffers[2] = {chunkBuffer(0), chunkBuffer(1)};
  // The hand-over state of one buffer. While full is false the reader owns the buffer, while it is
  // true the consumer does; the flag changes only under the mutex, so the bytes themselves need no
  // lock.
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
    // Both loops start at slot 0 and alternate 0, 1, 0, 1, which keeps the chunks in file order
    // without a queue.
    for (int k = 0;; k ^= 1) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !slots[k].full || abandoned; });
        if (abandoned) {
          return;
        }
      }
      // The read runs outside the lock, otherwise the consumer could not take or release the other
      // buffer meanwhile.
      qint64 count = 0;
      std::exception_ptr error;
      try {
        count = file.read(buffers[k], chunkBufferSize);
      } catch (...) {
        // An exception that left the thread function would end the process, so it is carried over
        // to the calling thread.
        error = std::current_exception();
      }
      {
        const std::lock_guard lock(mutex);
        // After a failed read count is still 0, so the consumer stops just as at the end of the
        // file and finds readError after the join.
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
      // A count of 0 is the reader's last message, for the end of the file or an error; the reader
      // returns after sending it.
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
      const std::lock_guard lock(mutex);
      // The reader may be waiting for a free slot that will never come. It must be woken and
      // joined before the exception goes on, because it uses this function's locals and destroying
      // a joinable thread ends the process.
      abandoned = true;
    }
    changed.notify_all();
    reader.join();
    throw;
  }
  // The join comes before readError is looked at, so the reader has surely finished with it.
  reader.join();
  if (readError) {
    std::rethrow_exception(readError);
  }
}

}  // namespace

// Hashes from the current position to the end and leaves the file there, so a caller that wants
// the whole file must pass a handle at its start. The result is 64 lower-case hex digits.
QString sha256OfFile(FileHandle& file) {
  const QString& path = file.path();
  // Looked up once: an implicit look-up at every start costs more than hashing a small file.
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!algorithm || !context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
    throw FileError(QStringLiteral("Hash"), path, QStringLiteral("cannot start SHA-256"));
  }
  const auto consume = [&context](const char* data, qint64 count) {
    EVP_DigestUpdate(context.get(), data, size_t(count));
  };
  // Without the cache nobody reads ahead, so a helper thread does. A file that fits into the two
  // buffers would gain little from overlapping reads and is not worth a thread.
  if (file.readsPastCache() && file.stat().size > 2 * chunkBufferSize) {
    readOneChunkAhead(file, consume);
  } else {
    // The system reads ahead by itself.
    file.adviseSequential();
    char* const buffer = chunkBuffer();
    for (qint64 count; (count = file.read(buffer, chunkBufferSize)) > 0;) {
      consume(buffer, count);
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// Asks the system to load a small file into its cache and does not wait for it. This is only a
// hint: every failure is silent, and the later real read reports what is wrong.
void prefetchSmallFile(const QString& path, qint64 maxLength) {
#ifdef Q_OS_UNIX
  // Not blocking: a special file put in the place of a listed one must not hold the copy up.
  const int fd = ::open(encodeNativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return;
  }
  struct stat info {};
  // Type and size are checked on the opened descriptor and not on the path, so they belong to the
  // very file that is prefetched.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxLength) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  }
  ::close(fd);
#else
  Q_UNUSED(path);
  Q_UNUSED(maxLength);
#endif
}

// Whether both files hold at least `count` bytes and agree in them. A file that is too short gives
// false; a count of 0 gives true, though both files must still open.
bool startsEqual(const QString& a, const QString& b, qint64 count) {
  FileHandle first(a, FileHandle::Mode::read);
  FileHandle second(b, FileHandle::Mode::read);
  constexpr qint64 chunk = 1 << 20;
  std::vector<char> left(chunk);
  std::vector<char> right(chunk);
  for (qint64 done = 0; done < count;) {
    // The last step is cut to what remains: a count of 2.5 MiB is compared as 1, 1 and 0.5 MiB.
    const qint64 want = std::min(chunk, count - done);
    // The order matters: the bytes are compared only when both reads were full, so leftovers of an
    // earlier chunk never count.
    if (first.readFully(left.data(), want) != want ||
        second.readFully(right.data(), want) != want ||
        !std::equal(left.begin(), left.begin() + want, right.begin())) {
      return false;
    }
    done += want;
  }
  return true;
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

// The root is listed at once, so a root that cannot be read throws here and not at the first
// next().
FileLister::FileLister(const QString& root) {
  enter(root);
}

// Defaulted here and not in the header, because destroying the stack needs the complete type
// Folder.
FileLister::~FileLister() = default;

// Reads the whole folder before it is pushed. A failure in the middle throws and leaves the stack
// as it was.
void FileLister::enter(const QString& folder) {
  Folder listed{folder, {}, 0};
  std::error_code ec;
  fs::directory_iterator it(toFsPath(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The entry's own type (a link stays a link); taken from the listing where the system gives it.
    const fs::file_type type = it->symlink_status(ec).type();
    if (ec) {
      break;
    }
    // Links and special files are left out. As links to folders are not followed, they cannot lead
    // the walk round in a circle.
    if (type == fs::file_type::regular || type == fs::file_type::directory) {
      listed.entries.push_back({it->path().filename(), type == fs::file_type::directory});
    }
  }
  // Catches all three sources of an error: opening the folder, stepping to the next entry and
  // reading an entry's type.
  if (ec) {
    throw FileError(QStringLiteral("List folder"), folder, ec);
  }
  // The system lists in no fixed order; sorting makes the walk the same each time for the same
  // names.
  std::sort(listed.entries.begin(), listed.entries.end(),
            [](const Folder::Entry& a, const Folder::Entry& b) { return a.name < b.name; });
  m_stack.push_back(std::move(listed));
}

// Walks depth first and appends up to maxCount files to the batch, without clearing it. With the
// entries a, b/x and c the order is a, b/x, c. True means only that a folder is still on the
// stack: after the last file a further call may add nothing and return false.
bool FileLister::next(QStringList& batch, qsizetype maxCount) {
  qsizetype added = 0;
  while (!m_stack.empty() && added < maxCount) {
    Folder& top = m_stack.back();
    if (top.next == top.entries.size()) {
      m_stack.pop_back();
      continue;
    }
    // Moved on before the entry is used, so when enter() throws, a later call continues behind the
    // folder that failed.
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

#ifdef Q_OS_WIN

FileHandle::FileHandle(const QString& path, Mode mode) : m_path(path), m_file(path) {
  QIODevice::OpenMode flags = QIODevice::Unbuffered;
  switch (mode) {
    case Mode::read:
      flags |= QIODevice::ReadOnly;
      break;
    case Mode::truncate:
      flags |= QIODevice::WriteOnly | QIODevice::Truncate;
      break;
    case Mode::append:
      flags |= QIODevice::WriteOnly | QIODevice::Append;
      break;
  }
  if (!m_file.open(flags)) {
    throw FileError(QStringLiteral("Open"), path, m_file.errorString());
  }
}

FileHandle::~FileHandle() = default;

qint64 FileHandle::read(char* buffer, qint64 maxBytes) {
  const qint64 count = m_file.read(buffer, maxBytes);
  if (count < 0) {
    throw FileError(QStringLiteral("Read"), m_path, m_file.errorString());
  }
  return count;
}

void FileHandle::write(const char* data, qint64 count) {
  qint64 written = 0;
  // One write may take only a part, so the rest is offered again. A step of 0 counts as a failure,
  // as the loop would otherwise never end.
  while (written < count) {
    const qint64 step = m_file.write(data + written, count - written);
    if (step <= 0) {
      throw FileError(QStringLiteral("Write"), m_path, m_file.errorString());
    }
    written += step;
  }
}

void FileHandle::seek(qint64 offset) {
  if (!m_file.seek(offset)) {
    throw FileError(QStringLiteral("Seek"), m_path, m_file.errorString());
  }
}

// The type is not looked up here: whatever was opened is reported as a regular file.
FileStat FileHandle::stat() {
  FileStat result;
  result.exists = result.isFile = true;
  result.size = m_file.size();
  const QDateTime time = m_file.fileTime(QFileDevice::FileModificationTime);
  // Qt gives milliseconds, so the microseconds end in 000; an unknown time becomes 0.
  result.modifiedUs = time.isValid() ? time.toMSecsSinceEpoch() * 1000 : 0;
  return result;
}

bool FileHandle::setModifiedTimeUs(qint64 modifiedUs) {
  // Anything finer than a millisecond is lost: 1,234,567 µs is set as 1234 ms.
  return m_file.setFileTime(QDateTime::fromMSecsSinceEpoch(modifiedUs / 1000),
                            QFileDevice::FileModificationTime);
}

void FileHandle::adviseSequential() {}

void FileHandle::startWriteBack() {}

void FileHandle::flushToDevice() {
  if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(m_file.handle())))) {
    throw FileError(QStringLiteral("Flush to device"), m_path,
                    std::error_code(int(::GetLastError()), std::system_category()));
  }
}

// Only flushes; the POSIX version also drops the file's pages from the cache.
void FileHandle::syncToDevice() {
  flushToDevice();
}

// Not offered through QFile, so reads stay in the cache and hashing uses its plain loop.
bool FileHandle::readPastCache() {
  return false;
}

void FileHandle::close() {
  // Cleared first, so that an error left by an earlier call is not taken for a failure to close.
  m_file.unsetError();
  m_file.close();
  if (m_file.error() != QFileDevice::NoError) {
    throw FileError(QStringLiteral("Close"), m_path, m_file.errorString());
  }
}

// No value tells the caller to copy by reading and writing.
std::optional<qint64> FileHandle::copyInSystem(FileHandle&, FileHandle&, qint64) {
  return std::nullopt;
}

#else

namespace {
std::error_code lastError() {
  return std::error_code(errno, std::generic_category());
}
}  // namespace

FileHandle::FileHandle(const QString& path, Mode mode) : m_path(path) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::read:
      flags |= O_RDONLY;
      break;
    case Mode::truncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::append:
      // Not O_APPEND: the system refuses to copy into such a file, and a position at the end
      // serves the one writer just as well.
      flags |= O_WRONLY | O_CREAT;
      break;
  }
  // Opened by its bytes: a name that is not valid UTF-8 stays the very same name.
  m_fd = ::open(encodeNativePath(path).constData(), flags, 0666);
  if (m_fd < 0) {
    throw FileError(QStringLiteral("Open"), path, lastError());
  }
  if (mode == Mode::append && ::lseek(m_fd, 0, SEEK_END) < 0) {
    // Kept before the descriptor is closed, as that call may overwrite errno.
    const std::error_code error = lastError();
    ::close(m_fd);
    m_fd = -1;
    throw FileError(QStringLiteral("Seek"), path, error);
  }
}

FileHandle::~FileHandle() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

// Returns as soon as the system gives anything, so a count below maxBytes is not yet the end; only
// 0 is. Interrupted reads are repeated.
qint64 FileHandle::read(char* buffer, qint64 maxBytes) {
  for (;;) {
    const ssize_t count = ::read(m_fd, buffer, size_t(maxBytes));
    if (count >= 0) {
      return count;
    }
#ifdef O_DIRECT
    // O_DIRECT wants aligned memory, offset and length, and some file systems refuse at the read
    // itself. Nothing was read, so the retry starts at the same position. As m_pastCache is now
    // false, a second EINVAL is reported and the loop ends.
    if (errno == EINVAL && m_pastCache) {
      // Accepted past the cache, yet not for this read: through the cache from here on.
      m_pastCache = false;
      const int flags = ::fcntl(m_fd, F_GETFL);
      if (flags >= 0 && ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT) == 0) {
        continue;
      }
      // The fcntl calls may have changed errno; the error to report is that of the read.
      errno = EINVAL;
    }
#endif
    if (errno != EINTR) {
      throw FileError(QStringLiteral("Read"), m_path, lastError());
    }
  }
}

void FileHandle::write(const char* data, qint64 count) {
  qint64 written = 0;
  while (written < count) {
    const ssize_t step = ::write(m_fd, data + written, size_t(count - written));
    if (step < 0 && errno == EINTR) {
      continue;
    }
    if (step <= 0) {
      // A step of 0 sets no errno, so it is reported as a full device.
      throw FileError(QStringLiteral("Write"), m_path,
                      step < 0 ? lastError() : std::make_error_code(std::errc::no_space_on_device));
    }
    written += step;
  }
}

void FileHandle::seek(qint64 offset) {
  if (::lseek(m_fd, off_t(offset), SEEK_SET) < 0) {
    throw FileError(QStringLiteral("Seek"), m_path, lastError());
  }
}

FileStat FileHandle::stat() {
  struct stat info {};
  if (::fstat(m_fd, &info) != 0) {
    throw FileError(QStringLiteral("Read length"), m_path, lastError());
  }
  FileStat result;
  result.exists = true;
  result.isFile = S_ISREG(info.st_mode);
  result.isDir = S_ISDIR(info.st_mode);
  result.size = info.st_size;
  result.modifiedUs = qint64(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000;
  return result;
}

// Seconds are rounded down, because the nanoseconds must lie between 0 and 999,999,999. For -1 µs
// the seconds are -1 and the rest is (-1 + 1,000,000) * 1000 = 999,999,000 ns. A refusal is
// returned, not thrown.
bool FileHandle::setModifiedTimeUs(qint64 modifiedUs) {
  // The access time is left as it is.
  const qint64 seconds =
      modifiedUs >= 0 ? modifiedUs / 1'000'000 : -((-modifiedUs + 999'999) / 1'000'000);
  const struct timespec times[2] = {
      {0, UTIME_OMIT}, {time_t(seconds), long((modifiedUs - seconds * 1'000'000) * 1000)}};
  return ::futimens(m_fd, times) == 0;
}

void FileHandle::adviseSequential() {
  ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Starts writing the changed pages and does not wait until the device has them, so it promises
// nothing about durability; flushToDevice() does the waiting. Does nothing on systems other than
// Linux.
void FileHandle::startWriteBack() {
#ifdef Q_OS_LINUX
  ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// fdatasync writes the data and the metadata needed to read it back, such as the size; the
// modification time may follow later.
void FileHandle::flushToDevice() {
  if (::fdatasync(m_fd) != 0) {
    throw FileError(QStringLiteral("Flush to device"), m_path, lastError());
  }
}

void FileHandle::syncToDevice() {
  // The flush must come first: only clean pages can be dropped from the cache.
  flushToDevice();
  ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
}

// Returns whether the system accepted the switch. From then on buffers, offsets and lengths should
// be aligned, as chunkBuffer() provides for the memory; read() goes back to the cache if a read is
// still refused.
bool FileHandle::readPastCache() {
#ifdef O_DIRECT
  const int flags = ::fcntl(m_fd, F_GETFL);
  m_pastCache = flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_DIRECT) == 0;
#endif
  return m_pastCache;
}

void FileHandle::close() {
  if (m_fd < 0) {
    return;
  }
  const int fd = m_fd;
  // Forgotten before the call, so that neither the destructor nor a second close() closes the
  // number again, which another thread may have been given meanwhile.
  m_fd = -1;  // closed even when the system reports an error
  if (::close(fd) != 0 && errno != EINTR) {
    throw FileError(QStringLiteral("Close"), m_path, lastError());
  }
}

// Copies inside the kernel from the current position of one file to that of the other, and moves
// both on. The count may be less than maxBytes, so the caller repeats; 0 is the end of the source,
// and no value means to go on by reading and writing.
std::optional<qint64> FileHandle::copyInSystem(FileHandle& from, FileHandle& to, qint64 maxBytes) {
#ifdef Q_OS_LINUX
  for (;;) {
    const ssize_t count =
        ::copy_file_range(from.m_fd, nullptr, to.m_fd, nullptr, size_t(maxBytes), 0);
    if (count >= 0) {
      return count;
    }
    // Refused (another file system: EXDEV; not supported here: EINVAL, ENOSYS, EOPNOTSUPP) or
    // failed: no byte has moved, and reading and writing either does the job or names the side
    // that fails.
    if (errno != EINTR) {
      return std::nullopt;
    }
  }
#else
  Q_UNUSED(from);
  Q_UNUSED(to);
  Q_UNUSED(maxBytes);
  return std::nullopt;
#endif
}

#endif

// Repeats short reads until maxBytes are there, so a smaller result means that the file has ended.
qint64 FileHandle::readFully(char* buffer, qint64 maxBytes) {
  qint64 total = 0;
  while (total < maxBytes) {
    const qint64 count = read(buffer + total, maxBytes - total);
    if (count == 0) {
      break;
    }
    total += count;
  }
  return total;
}

}  // namespace corvanta::fileops
