#include "platform/installer/installer.h"

#include "platform/crypto/crypto.h"
#include "platform/fs/async_fs.h"
#include "platform/fs/file_error.h"
#include "platform/fs/io_pool.h"
#include "platform/install_layout.h"
#include "platform/net/http_get.h"
#include "platform/operation_error.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace corvanta {

namespace {

constexpr qsizetype signatureSize = 64;

// Ed25519 signs a message in one piece, so the signature covers the installer's SHA-256 digest,
// which is computed streaming: memory use does not grow with the installer's size.
class Ed25519InstallerVerifier final : public InstallerVerifier {
public:
  explicit Ed25519InstallerVerifier(InstallerTrust trust) : m_trust(std::move(trust)) {}

  QCoro::Task<void> verify(const QString& pathArg, const QUrl& downloadUrlArg) override {
    const QString path = pathArg;
    const QUrl downloadUrl = downloadUrlArg;
    const InstallerTrust trust = m_trust;
    bool keyValid = false;
    try {
      keyValid = crypto::isEd25519Key(trust.publicKeyPem);
    } catch (const std::runtime_error& error) {
      throw OperationError(signatureFailureDescription(QString::fromStdString(error.what())));
    }
    if (!keyValid) {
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
    if (!crypto::verifyEd25519(trust.publicKeyPem, digest, response.body)) {
      throw OperationError(signatureFailureDescription(
          QStringLiteral("the installer is not signed by the expected key or was altered")));
    }
    // For the privileged side, which checks its own copy of the installer again.
    const QString signaturePath = path + QStringLiteral(".sig");
    const QByteArray signature = response.body;
    auto keepSignature = [signaturePath, signature] {
      QFile file(signaturePath);
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
          file.write(signature) != signature.size() || !file.flush()) {
        throw FileError(QStringLiteral("Write"), signaturePath, file.errorString());
      }
    };
    co_await onIoPool(keepSignature);
  }

private:
  InstallerTrust m_trust;
};

// pkexec serves only a caller whose parent is alive: started detached, its parent would be gone
// (init or a subreaper), and it would refuse. So a small launcher program is started detached
// instead; it runs pkexec and waits for it, while the application ends at once. pkexec runs the
// same program as root, which installs only a copy of the installer it has checked itself: the
// download stays in the user's folder while pkexec asks for the password.
class PkexecInstallerLauncher final : public InstallerLauncher {
public:
  explicit PkexecInstallerLauncher(QString launcherPath)
      : m_launcherPath(std::move(launcherPath)) {}

  QCoro::Task<void> launch(const QString& installerPathArg) override {
    const QString installerPath = QFileInfo(installerPathArg).absoluteFilePath();
    const QString launcherPath = m_launcherPath;
    // Looked up here, so that a missing pkexec is still reported while the application runs.
    LaunchCommand command = pkexecStart(launcherPath, installerPath);
    const QString program = QStandardPaths::findExecutable(command.program);
    if (program.isEmpty()) {
      throw OperationError(QStringLiteral("Could not start %1: it is not installed (no %1 on the "
                                          "search path)")
                               .arg(command.program));
    }
    command.program = program;
    startDetached(throughLauncher(launcherPath, command));
    co_return;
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
