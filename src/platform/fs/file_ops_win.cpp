/*
 * Gives the Windows versions of the file primitives. Free functions that flush or digest a file by
 * path open a short-lived native handle, because the write access or uncached reads they need are
 * fixed when a handle is opened; open files held by callers go through a QFile instead. Failures
 * surface as FileError, carrying the step and the path. Steps with no counterpart here do nothing
 * or report that they are unavailable, so shared callers need no platform branches.
 */
#include "platform/fs/file_ops.h"

#include "platform/crypto/crypto.h"
#include "platform/fs/file_error.h"

#include <QDateTime>

#include <io.h>
#include <windows.h>

#include <memory>
#include <system_error>

namespace corvanta::file_ops {

namespace {

// The code is a Win32 one, so it belongs to the system category; the generic category would read
// it as an errno value. Call it straight after the failure, before another API call replaces the
// code.
std::error_code lastError() {
  return std::error_code(int(::GetLastError()), std::system_category());
}

// An open Windows file handle, closed when it goes.
class Handle final {
public:
  // OPEN_EXISTING makes a missing file an error instead of creating it, and full sharing lets the
  // open succeed beside other handles that read, write or delete the file, as far as those share
  // in turn.
  Handle(const QString& path, DWORD access, DWORD flags)
      : m_handle(::CreateFileW(toFsPath(path).c_str(), access,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, flags, nullptr)) {
    // CreateFileW signals failure with this value, not with null. Throwing here means the
    // destructor never runs on an invalid handle.
    if (m_handle == INVALID_HANDLE_VALUE) {
      throw FileError(QStringLiteral("Open"), path, lastError());
    }
  }
  ~Handle() { ::CloseHandle(m_handle); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return m_handle; }

private:
  HANDLE m_handle;
};

struct VirtualFreer {
  // MEM_RELEASE demands a size of 0 and gives back the whole reservation.
  void operator()(void* memory) const { ::VirtualFree(memory, 0, MEM_RELEASE); }
};

}  // namespace

qint64 modifiedTimeGranularityUs(const QString& path) {
  // The volume's file system by name. The file primitives here keep times to the millisecond.
  wchar_t root[MAX_PATH + 1] = {};
  wchar_t fileSystem[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(toFsPath(path).c_str(), root, MAX_PATH) ||
      !::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH)) {
    // In microseconds: an unknown volume gets the coarsest step, two seconds.
    return 2'000'000;
  }
  const QString name = QString::fromWCharArray(fileSystem).toUpper();
  if (name == QStringLiteral("NTFS") || name == QStringLiteral("REFS")) {
    return 1000;
  }
  if (name == QStringLiteral("EXFAT")) {
    return 10'000;
  }
  return 2'000'000;  // FAT, FAT32, and whatever cannot be told
}

namespace {
// A file that cannot be opened for writing throws at "Open", before any flush.
void flushFile(const QString& path) {
  // Windows flushes a file only through a handle that may write to it.
  const Handle writer(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
  if (!::FlushFileBuffers(writer.get())) {
    throw FileError(QStringLiteral("Flush to device"), path, lastError());
  }
}
}  // namespace

void flushToDevice(const QStringList& paths) {
  for (const QString& path : paths) {
    flushFile(path);
  }
}

// The flush comes first because sha256OfFlushedFile does not flush by itself.
QString sha256OfFileOnDevice(const QString& path) {
  flushFile(path);
  return sha256OfFlushedFile(path);
}

QString sha256OfFlushedFile(const QString& path) {
  // Read unbuffered, past the system cache: each read starts at and spans whole sectors, into
  // memory aligned to a sector. 1 MiB steps into VirtualAlloc's page-aligned memory meet both.
  const Handle reader(path, GENERIC_READ, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(reader.get(), &size)) {
    throw FileError(QStringLiteral("Read length"), path, lastError());
  }
  constexpr DWORD chunk = 1 << 20;
  const std::unique_ptr<void, VirtualFreer> buffer(
      ::VirtualAlloc(nullptr, chunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  const std::unique_ptr<crypto::Sha256> digest = startSha256(path);
  if (!buffer) {
    throw FileError(QStringLiteral("Hash"), path, QStringLiteral("no memory for the reads"));
  }
  // For 2.5 MiB, `done` goes 1 MiB, 2 MiB, 2.5 MiB: only the last read is short, so each starts on
  // a sector boundary. An empty file skips the loop and yields the digest of no bytes.
  for (LONGLONG done = 0; done < size.QuadPart;) {
    DWORD count = 0;
    if (!::ReadFile(reader.get(), buffer.get(), chunk, &count, nullptr)) {
      throw FileError(QStringLiteral("Read"), path, lastError());
    }
    // The file shrank after its size was taken; without this the loop would never end.
    if (count == 0) {
      throw FileError(QStringLiteral("Read"), path, QStringLiteral("the file ended early"));
    }
    digest->add(static_cast<const char*>(buffer.get()), count);
    done += count;
  }
  return QString::fromLatin1(digest->finish().toHex());
}

// An open file: a QFile without its buffer (the copy and the digests bring their own).
FileHandle::FileHandle(const QString& path, Mode mode) : m_path(path), m_file(path) {
  QIODevice::OpenMode flags = QIODevice::Unbuffered;
  switch (mode) {
    case Mode::read:
      flags |= QIODevice::ReadOnly;
      break;
    case Mode::truncate:
      flags |= QIODevice::WriteOnly | QIODevice::Truncate;
      break;
    // NewOnly fails when the file exists, so this mode never overwrites one.
    case Mode::create:
      flags |= QIODevice::WriteOnly | QIODevice::NewOnly;
      break;
    case Mode::append:
      flags |= QIODevice::WriteOnly | QIODevice::Append;
      break;
  }
  if (!m_file.open(flags)) {
    throw FileError(QStringLiteral("Open"), path, m_file.errorString());
  }
}

// QFile closes itself here, but a failure goes unreported; call close() to learn of it.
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
  // A write may take only part of the data, so the rest is offered again; a step of 0 counts as
  // failure, or the loop would spin.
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

FileStat FileHandle::stat() {
  FileStat result;
  result.exists = result.isFile = true;
  result.size = m_file.size();
  // To the microsecond, as the path's own time (QFile keeps milliseconds).
  result.modifiedUs = modifiedTimeUs(m_path);
  return result;
}

void FileHandle::setModifiedTimeUs(qint64 modifiedUs) {
  m_file.flush();  // nothing written after the time is set
  // Qualified because the member of the same name hides the free function.
  file_ops::setModifiedTimeUs(m_path, modifiedUs);
}

void FileHandle::adviseSequential() {}

void FileHandle::startWriteBack() {}

void FileHandle::flushToDevice() {
  // The handle must be open for writing: in Mode::read the call fails and this throws.
  if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(m_file.handle())))) {
    throw FileError(QStringLiteral("Flush to device"), m_path,
                    std::error_code(int(::GetLastError()), std::system_category()));
  }
}

void FileHandle::syncToDevice() {
  flushToDevice();
}

// Later reads through this object may still come from the cache; sha256OfFlushedFile avoids it
// with its own unbuffered handle.
void FileHandle::dropCachedPages() {}

// Covers this file alone, so other files on the volume need their own flush.
void FileHandle::flushFileSystem() {
  flushToDevice();
}

bool FileHandle::setPastCache(bool) {
  return false;
}

void FileHandle::close() {
  // QFile keeps the error of an earlier failed call; cleared first, the error tested below belongs
  // to the close.
  m_file.unsetError();
  m_file.close();
  if (m_file.error() != QFileDevice::NoError) {
    throw FileError(QStringLiteral("Close"), m_path, m_file.errorString());
  }
}

// No value means no byte was moved, leaving the caller to read and write instead.
std::optional<qint64> FileHandle::copyInSystem(FileHandle&, FileHandle&, qint64) {
  return std::nullopt;
}

void prefetchFile(const QString&, qint64) {}

}  // namespace corvanta::file_ops
