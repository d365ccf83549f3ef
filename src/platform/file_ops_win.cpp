/*
 * Hashes a file as it lies on the device, not as the system cache holds it. Written data is first
 * flushed through one handle, which is closed again; a second, unbuffered handle then reads the
 * file in fixed steps into page-aligned memory and feeds SHA-256. Handle and the smart pointers
 * release everything when a step throws FileError.
 */
#include "platform/file_ops.h"

#include "platform/file_error.h"

#include <openssl/evp.h>

#include <windows.h>

#include <memory>
#include <system_error>

namespace corvanta::fileops {

namespace {

std::error_code lastError() {
  return std::error_code(int(::GetLastError()), std::system_category());
}

// An open Windows file handle, closed when it goes.
class Handle final {
public:
  Handle(const QString& path, DWORD access, DWORD flags)
      : m_handle(::CreateFileW(toFsPath(path).c_str(), access,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, flags, nullptr)) {
    // A throwing constructor means the destructor does not run, so CloseHandle never gets the
    // invalid value.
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
  // MEM_RELEASE requires a size of 0 and gives back the whole reservation.
  void operator()(void* memory) const { ::VirtualFree(memory, 0, MEM_RELEASE); }
};

}  // namespace

QString sha256OfFileOnDevice(const QString& path) {
  {
    // Windows flushes a file only through a handle that may write to it.
    const Handle writer(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (!::FlushFileBuffers(writer.get())) {
      throw FileError(QStringLiteral("Flush to device"), path, lastError());
    }
  }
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
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!buffer || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw FileError(QStringLiteral("Hash"), path, QStringLiteral("cannot start SHA-256"));
  }
  // Each call asks for a full chunk, even the last, to keep the length a multiple of the sector
  // size: 2.5 MiB arrive as 1, 1 and 0.5 MiB. An empty file skips the loop and gets the digest of
  // no bytes.
  for (LONGLONG done = 0; done < size.QuadPart;) {
    DWORD count = 0;
    if (!::ReadFile(reader.get(), buffer.get(), chunk, &count, nullptr)) {
      throw FileError(QStringLiteral("Read"), path, lastError());
    }
    // The file was shortened since its size was taken; without this check `done` would stand still
    // and the loop would not end.
    if (count == 0) {
      throw FileError(QStringLiteral("Read"), path, QStringLiteral("the file ended early"));
    }
    EVP_DigestUpdate(context.get(), buffer.get(), count);
    done += count;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

}  // namespace corvanta::fileops
