// The POSIX side of the file primitives: open files as plain descriptors, opened by the names'
// bytes; bytes moved inside the kernel where it can; reads and writes past the cache.

#include "platform/fs/file_ops.h"

#include "platform/fs/file_error.h"
#include "platform/fs/native_path.h"
#include "platform/paths.h"

#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/vfs.h>
#endif

namespace corvanta::file_ops {

namespace {
std::error_code lastError() {
  return std::error_code(errno, std::generic_category());
}

FileStat toFileStat(const struct stat& info) {
  FileStat result;
  result.exists = true;
  result.isFile = S_ISREG(info.st_mode);
  result.isDir = S_ISDIR(info.st_mode);
  result.size = info.st_size;
  result.modifiedUs = qint64(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000;
  result.device = quint64(info.st_dev);
  result.inode = quint64(info.st_ino);
  return result;
}
}  // namespace

FileStat statPath(const QString& path) {
  // One system call for everything the engine asks of a file.
  struct stat info {};
  if (::stat(encodeNativePath(path).constData(), &info) != 0) {
    return {};
  }
  return toFileStat(info);
}

qint64 modifiedTimeGranularityUs(const QString& path) {
  constexpr qint64 coarsest = 2'000'000;
#ifdef Q_OS_LINUX
  // The file system's magic number, from the nearest folder that exists: a destination is made
  // as the copy goes.
  QString folder = path;
  struct statfs info {};
  while (::statfs(encodeNativePath(folder).constData(), &info) != 0) {
    const QString parent = dirname(folder);
    if (parent.isEmpty() || parent == folder) {
      return coarsest;
    }
    folder = parent;
  }
  switch (quint32(info.f_type)) {
    case 0x4d44:  // FAT: two-second steps
      return 2'000'000;
    case 0x2011BAB0:  // exFAT: 10 ms
      return 10'000;
    case 0x482b:  // HFS+: seconds
      return 1'000'000;
    case 0xEF53:      // ext2, ext3, ext4
    case 0x9123683E:  // btrfs
    case 0x58465342:  // XFS
    case 0x01021994:  // tmpfs
    case 0x794c7630:  // overlayfs
    case 0x7366746e:  // NTFS (ntfs3)
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
      return 1;
    default:
      return coarsest;
  }
#else
  Q_UNUSED(path);
  return coarsest;
#endif
}

FileHandle::FileHandle(const QString& path, Mode mode) : m_path(path) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::read:
      flags |= O_RDONLY;
      break;
    case Mode::truncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::create:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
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

namespace {

// Whether the descriptor is past the cache (O_DIRECT) now; false where the system refuses.
bool setDirect(int fd, bool direct) {
#ifdef O_DIRECT
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, direct ? flags | O_DIRECT : flags & ~O_DIRECT) == 0 &&
         direct;
#else
  Q_UNUSED(fd);
  Q_UNUSED(direct);
  return false;
#endif
}

// Runs `io` (one read or write of `length` bytes) on a descriptor that may be past the cache: a
// length the device cannot take in whole blocks (the end of a file) goes through the cache, and
// the descriptor comes back past it afterwards; a file system that refuses the descriptor's
// alignment after all (EINVAL) is used through the cache from then on, and the call is made again:
// a refused call has moved no byte. The result is io's, with errno as io left it.
template <typename Io>
ssize_t pastCacheOrNot(int fd, bool& pastCache, qint64 length, const Io& io) {
  if (pastCache && length % 4096 != 0) {
    setDirect(fd, false);
    const ssize_t count = io();
    const int error = errno;
    pastCache = setDirect(fd, true);
    errno = error;
    return count;
  }
  ssize_t count = io();
  if (count < 0 && errno == EINVAL && pastCache) {
    pastCache = false;
    if (!setDirect(fd, false)) {
      errno = EINVAL;
      return count;
    }
    count = io();
  }
  return count;
}

}  // namespace

qint64 FileHandle::read(char* buffer, qint64 maxBytes) {
  for (;;) {
    const ssize_t count = pastCacheOrNot(m_fd, m_pastCache, maxBytes,
                                         [&] { return ::read(m_fd, buffer, size_t(maxBytes)); });
    if (count >= 0) {
      return count;
    }
    if (errno != EINTR) {
      throw FileError(QStringLiteral("Read"), m_path, lastError());
    }
  }
}

void FileHandle::write(const char* data, qint64 count) {
  qint64 written = 0;
  while (written < count) {
    const ssize_t step = pastCacheOrNot(m_fd, m_pastCache, count - written, [&] {
      return ::write(m_fd, data + written, size_t(count - written));
    });
    if (step < 0 && errno == EINTR) {
      continue;
    }
    if (step <= 0) {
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
  return toFileStat(info);
}

void FileHandle::setModifiedTimeUs(qint64 modifiedUs) {
  // The access time becomes now, as a new file's is. Not left out (UTIME_OMIT): FUSE file
  // systems (exFAT through exfat-fuse among them) then ignore the modification time too, and
  // say nothing.
  const qint64 seconds =
      modifiedUs >= 0 ? modifiedUs / 1'000'000 : -((-modifiedUs + 999'999) / 1'000'000);
  const struct timespec times[2] = {
      {0, UTIME_NOW}, {time_t(seconds), long((modifiedUs - seconds * 1'000'000) * 1000)}};
  if (::futimens(m_fd, times) != 0) {
    throw FileError(QStringLiteral("Set modification time"), m_path, lastError());
  }
}

void FileHandle::adviseSequential() {
  ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void FileHandle::startWriteBack() {
#ifdef Q_OS_LINUX
  ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void FileHandle::flushToDevice() {
  if (::fdatasync(m_fd) != 0) {
    throw FileError(QStringLiteral("Flush to device"), m_path, lastError());
  }
}

void FileHandle::syncToDevice() {
  flushToDevice();
  dropCachedPages();
}

void FileHandle::flushFileSystem() {
#ifdef Q_OS_LINUX
  if (::syncfs(m_fd) != 0) {
    throw FileError(QStringLiteral("Flush to device"), m_path, lastError());
  }
#else
  flushToDevice();
#endif
}

void FileHandle::dropCachedPages() {
  ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
}

bool FileHandle::setPastCache(bool pastCache) {
  m_pastCache = setDirect(m_fd, pastCache);
  return m_pastCache;
}

void FileHandle::close() {
  if (m_fd < 0) {
    return;
  }
  const int fd = m_fd;
  m_fd = -1;  // closed even when the system reports an error
  if (::close(fd) != 0 && errno != EINTR) {
    throw FileError(QStringLiteral("Close"), m_path, lastError());
  }
}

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

namespace {
// Up to this many files are flushed each on its own.
constexpr qsizetype fewFilesToFlush = 4;

// Reads the open file back from the device: its pages dropped from the cache first (with
// `flush`, once its data is flushed), so that the reads below come from the device; past the
// cache where the file system allows it, which spares copying every page.
QString sha256FromDevice(FileHandle& file, bool flush) {
  if (flush) {
    file.syncToDevice();
  } else {
    file.dropCachedPages();
  }
  file.readPastCache();
  QString digest = sha256OfFile(file);
  file.close();
  return digest;
}
}  // namespace

QString sha256OfFileOnDevice(const QString& path) {
  FileHandle file(path, FileHandle::Mode::read);
  return sha256FromDevice(file, true);
}

QString sha256OfFlushedFile(const QString& path) {
  FileHandle file(path, FileHandle::Mode::read);
  return sha256FromDevice(file, false);
}

void flushToDevice(const QStringList& paths) {
#ifdef Q_OS_LINUX
  // A few files each on its own, which leaves the other writes to the file system alone (a flush of
  // the file system waits for them too); many files with one flush for each file system, which
  // covers every file on that device.
  if (paths.size() <= fewFilesToFlush) {
    for (const QString& path : paths) {
      FileHandle file(path, FileHandle::Mode::read);
      file.flushToDevice();
      file.close();
    }
    return;
  }
  QSet<quint64> flushed;
  for (const QString& path : paths) {
    const FileStat known = statPath(path);
    if (known.exists && flushed.contains(known.device)) {
      continue;
    }
    FileHandle file(path, FileHandle::Mode::read);
    file.flushFileSystem();
    flushed.insert(file.stat().device);
    file.close();
  }
#else
  for (const QString& path : paths) {
    FileHandle file(path, FileHandle::Mode::read);
    file.flushToDevice();
    file.close();
  }
#endif
}

void prefetchFile(const QString& path, qint64 maxLength) {
  // Not blocking: a special file put in the place of a listed one must not hold the copy up. The
  // range is bounded, so that whatever stands there now asks for no more than `maxLength` bytes.
  const int fd = ::open(encodeNativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return;
  }
  ::posix_fadvise(fd, 0, off_t(maxLength), POSIX_FADV_WILLNEED);
  ::close(fd);
}

}  // namespace corvanta::file_ops
