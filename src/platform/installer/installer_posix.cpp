#include "platform/installer/installer.h"

#include "platform/fs/async_fs.h"
#include "platform/fs/file_error.h"
#include "platform/fs/io_pool.h"
#include "platform/install_layout.h"
#include "platform/net/http_get.h"
#include "platform/operation_error.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace corvanta {

namespace {

constexpr qsizetype signatureSize = 64;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, KeyFree> readEd25519PublicKey(const QByteArray& pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
  if (!bio) {
    return nullptr;
  }
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_is_a(key.get(), "ED25519") != 1) {
    return nullptr;
  }
  return key;
}

bool verifyEd25519(EVP_PKEY* key, const QByteArray& message, const QByteArray& signature) {
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1) {
    return false;
  }
  return EVP_DigestVerify(
             context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
             size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
             size_t(message.size())) == 1;
}

// Ed25519 signs a message in one piece, so the signature covers the installer's SHA-256 digest,
// which is computed streaming: memory use does not grow with the installer's size.
class Ed25519InstallerVerifier final : public InstallerVerifier {
public:
  explicit Ed25519InstallerVerifier(InstallerTrust trust) : m_trust(std::move(trust)) {}

  QCoro::Task<void> verify(const QString& pathArg, const QUrl& downloadUrlArg) override {
    const QString path = pathArg;
    const QUrl downloadUrl = downloadUrlArg;
    const InstallerTrust trust = m_trust;
    const auto key = readEd25519PublicKey(trust.publicKeyPem);
    if (!key) {
      throw OperationError(
          signatureFailureDescription(QStringLiteral("the signing key is not an Ed25519 key")));
    }
    QUrl signatureUrl = downloadUrl;
    signatureUrl.setPath(downloadUrl.path(QUrl::FullyEncoded) + QStringLiteral(".sig"),
                         QUrl::TolerantMode);
    HttpResponse response;
    try {
      response = co_await httpGetWhole(signatureUrl, trust.timeLimit, 4096);
    } catch (const OperationError& error) {
      throw OperationError(signatureFailureDescription(
          QStringLiteral("the signature could not be fetched (%1)").arg(error.description())));
    }
    if (response.status != 200 || !response.networkError.isEmpty()) {
      const QString reason =
          response.networkError.isEmpty()
              ? QStringLiteral("no signature was found (%1)").arg(response.status)
              : QStringLiteral("the signature could not be fetched (%1)")
                    .arg(response.networkError);
      throw OperationError(signatureFailureDescription(reason));
    }
    if (response.body.size() != signatureSize) {
      throw OperationError(
          signatureFailureDescription(QStringLiteral("the signature is malformed")));
    }
    const QString digestHex = co_await async_fs::sha256OfFile(path);
    const QByteArray digest = QByteArray::fromHex(digestHex.toLatin1());
    if (!verifyEd25519(key.get(), digest, response.body)) {
      throw OperationError(signatureFailureDescription(
          QStringLiteral("the installer is not signed by the expected key or was altered")));
    }
  }

private:
  InstallerTrust m_trust;
};

// pkexec serves only a caller whose parent is alive: started detached, its parent would be gone
// (init or a subreaper), and it would refuse. So a small launcher program is started detached
// instead; it runs pkexec and waits for it, while the application ends at once.
class PkexecInstallerLauncher final : public InstallerLauncher {
public:
  explicit PkexecInstallerLauncher(QString launcherPath)
      : m_launcherPath(std::move(launcherPath)) {}

  QCoro::Task<void> launch(const QString& installerPathArg) override {
    const QString installerPath = installerPathArg;
    const QString launcherPath = m_launcherPath;
    if (!isDebianPackage(installerPath)) {
      // The download is written without execute permission; pkexec runs the file itself.
      auto makeExecutable = [installerPath] {
        if (::chmod(file_ops::toFsPath(installerPath).c_str(), S_IRWXU) != 0) {
          throw FileError(QStringLiteral("Make executable"), installerPath,
                          std::error_code(errno, std::generic_category()));
        }
      };
      co_await onIoPool(makeExecutable);
    }
    // Looked up here, so that a missing pkexec is still reported while the application runs.
    LaunchCommand command = pkexecStart(installerPath);
    const QString program = QStandardPaths::findExecutable(command.program);
    if (program.isEmpty()) {
      throw OperationError(QStringLiteral("Could not start %1: it is not installed (no %1 on the "
                                          "search path)")
                               .arg(command.program));
    }
    command.program = program;
    startDetached(throughLauncher(launcherPath, command));
  }

private:
  QString m_launcherPath;
};

}  // namespace

std::unique_ptr<InstallerVerifier> makeInstallerVerifier(const InstallerTrust& trust) {
  return std::make_unique<Ed25519InstallerVerifier>(trust);
}

std::unique_ptr<InstallerLauncher> makeInstallerLauncher(const QString& programFolder) {
  const QString folder =
      programFolder.isEmpty()
          ? install_layout::helperProgramFolder(QCoreApplication::applicationDirPath())
          : programFolder;
  return std::make_unique<PkexecInstallerLauncher>(
      joinPath(folder, QString::fromLatin1(installerLauncherProgram)));
}

}  // namespace corvanta
