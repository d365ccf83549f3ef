#include "launcher/verified_install.h"

#include "platform/installer/release_key.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace corvanta::launcher {

namespace {

constexpr std::size_t chunkBytes = 1 << 20;

// Closes a descriptor when it goes out of scope.
class Descriptor final {
public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  int get() const { return m_fd; }
  void close() {
    if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }

private:
  int m_fd;
};

void complain(const std::string& message) {
  std::fprintf(stderr, "corvanta-installer-launcher: %s\n", message.c_str());
}

std::string withError(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// The seams for running this side as an ordinary user; never taken under pkexec.
const char* seam(const char* name) {
  if (std::getenv("PKEXEC_UID") != nullptr) {
    return nullptr;
  }
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool endsWithDeb(const std::string& name) {
  if (name.size() < 4) {
    return false;
  }
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) {
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  return end == ".deb";
}

// Opens a file of the caller's for reading: the last component is never a link, and a FIFO or a
// device cannot hold the open.
int openCallersFile(const std::string& path, struct stat& status, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = withError("cannot open", path, errno);
    return -1;
  }
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = path + " is not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += written;
    size -= std::size_t(written);
  }
  return true;
}

// Copies at most `limit` bytes from one descriptor to the other; false with `error` set when
// reading or writing fails or the source holds more.
bool copyBounded(int from, int to, long long limit, const std::string& fromPath,
                 std::string& error) {
  std::vector<char> buffer(chunkBytes);
  long long total = 0;
  while (true) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = withError("cannot read", fromPath, errno);
      return false;
    }
    if (got == 0) {
      return true;
    }
    total += got;
    if (total > limit) {
      error = fromPath + " holds more than " + std::to_string(limit) + " bytes";
      return false;
    }
    if (!writeAll(to, buffer.data(), std::size_t(got))) {
      error = withError("cannot write the copy of", fromPath, errno);
      return false;
    }
  }
}

// The SHA-256 digest of what the descriptor holds, read from its start; empty on a failure.
std::vector<unsigned char> sha256Of(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return {};
  }
  std::vector<char> buffer(chunkBytes);
  off_t offset = 0;
  while (true) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {};
    }
    if (got == 0) {
      break;
    }
    if (EVP_DigestUpdate(context.get(), buffer.data(), std::size_t(got)) != 1) {
      return {};
    }
    offset += got;
  }
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) {
    return {};
  }
  digest.resize(size);
  return digest;
}

// Whether the signature is the Ed25519 key's signature of the digest.
bool signedByKey(const std::string& keyPem, const std::vector<unsigned char>& digest,
                 const std::vector<unsigned char>& signature) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(keyPem.data(), int(keyPem.size())),
                                                &BIO_free);
  if (!bio) {
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  return context &&
         EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), digest.data(),
                          digest.size()) == 1;
}

// Reads the signature beside the package: exactly one signature's bytes.
bool readSignature(const std::string& path, std::vector<unsigned char>& signature,
                   std::string& error) {
  struct stat status {};
  const Descriptor fd(openCallersFile(path, status, error));
  if (fd.get() < 0) {
    return false;
  }
  signature.assign(std::size_t(releaseSignatureBytes) + 1, 0);
  std::size_t total = 0;
  while (total < signature.size()) {
    const ssize_t got = ::read(fd.get(), signature.data() + total, signature.size() - total);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      error = withError("cannot read", path, errno);
      return false;
    }
    if (got == 0) {
      break;
    }
    total += std::size_t(got);
  }
  if (total != std::size_t(releaseSignatureBytes)) {
    error = path + " is not a signature";
    return false;
  }
  signature.resize(total);
  return true;
}

int runAndWait(const std::vector<std::string>& command) {
  std::vector<char*> arguments;
  for (const std::string& argument : command) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  pid_t child = 0;
  const int error =
      ::posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ);
  if (error != 0) {
    complain("cannot start " + command[0] + ": " + std::strerror(error));
    return installNotStartedStatus;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      complain("cannot wait for " + command[0] + ": " + std::strerror(errno));
      return installCopyFailedStatus;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The private folder and the copy in it, removed when this goes out of scope.
class PrivateCopy final {
public:
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  PrivateCopy() = default;
  ~PrivateCopy() {
    if (m_folderFd >= 0) {
      if (!m_name.empty()) {
        ::unlinkat(m_folderFd, m_name.c_str(), 0);
      }
      ::close(m_folderFd);
      ::rmdir(m_folder.c_str());
    }
  }

  // Makes the folder (0700, root's when run as root) under `base`.
  bool makeFolder(const std::string& base, std::string& error) {
    std::string pattern = base + "/corvanta-update-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      error = withError("cannot create a folder in", base, errno);
      return false;
    }
    m_folder = pattern;
    m_folderFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folderFd < 0) {
      error = withError("cannot open", m_folder, errno);
      ::rmdir(m_folder.c_str());
      return false;
    }
    return true;
  }

  // Creates the copy's file, new, in the folder; gives its descriptor (read and write) or -1.
  int create(const std::string& name, std::string& error) {
    const int fd = ::openat(m_folderFd, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = withError("cannot create", path(name), errno);
      return -1;
    }
    m_name = name;
    return fd;
  }

  std::string path(const std::string& name) const { return m_folder + "/" + name; }

private:
  std::string m_folder;
  int m_folderFd = -1;
  std::string m_name;
};

}  // namespace

int installVerified(const char* packagePathArg) {
  const std::string packagePath = packagePathArg;
  const std::string name = packagePath.substr(packagePath.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == "..") {
    complain("not a package: " + packagePath);
    return installUsageStatus;
  }
  const char* keySeam = seam("CORVANTA_INSTALLER_PUBLIC_KEY");
  const std::string keyPem = keySeam != nullptr ? keySeam : releasePublicKeyPem;
  const char* baseSeam = seam("CORVANTA_INSTALLER_PRIVATE_BASE");
  const std::string base = baseSeam != nullptr ? baseSeam : "/var/cache";

  std::string error;
  std::vector<unsigned char> signature;
  if (!readSignature(packagePath + ".sig", signature, error)) {
    complain(error + "; nothing was installed");
    return installRefusedStatus;
  }
  struct stat status {};
  const Descriptor source(openCallersFile(packagePath, status, error));
  if (source.get() < 0) {
    complain(error + "; nothing was installed");
    return installCopyFailedStatus;
  }

  PrivateCopy copy;
  if (!copy.makeFolder(base, error)) {
    complain(error + "; nothing was installed");
    return installCopyFailedStatus;
  }
  Descriptor target(copy.create(name, error));
  if (target.get() < 0 ||
      !copyBounded(source.get(), target.get(), maxInstallerBytes, packagePath, error)) {
    complain(error + "; nothing was installed");
    return installCopyFailedStatus;
  }
  // The copy is what gets checked and installed: no one but root can change it from here on.
  const std::vector<unsigned char> digest = sha256Of(target.get());
  if (digest.empty()) {
    complain("cannot read the copy " + copy.path(name) + "; nothing was installed");
    return installCopyFailedStatus;
  }
  if (!signedByKey(keyPem, digest, signature)) {
    complain(packagePath +
             " is not signed by the release key or was altered; nothing was installed");
    return installRefusedStatus;
  }

  if (endsWithDeb(name)) {
    target.close();
    // The folder stays root's alone: apt-get then reads the package as root, not as its own
    // unprivileged user, and says so in a notice.
    return runAndWait({"apt-get", "install", "-y", "--reinstall", copy.path(name)});
  }
  // Any other installer is run itself: executable by root alone, and not open for writing.
  if (::fchmod(target.get(), 0700) != 0) {
    complain(withError("cannot make executable", copy.path(name), errno) +
             "; nothing was installed");
    return installCopyFailedStatus;
  }
  target.close();
  return runAndWait({copy.path(name)});
}

}  // namespace corvanta::launcher
