#pragma once

#include "platform/installer/installer.h"
#include "platform/installer/release_key.h"
#include "services/update/update_info.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

// How the update service reaches the manifest and what it trusts.
struct UpdateSettings {
  // The manifest's address: the built-in one, or the environment's CORVANTA_UPDATE_URL.
  QString manifestUrl;
  // The running version, from the build's version up to its first "+".
  QString currentVersion;
  // The Ed25519 public key (PEM) that signs installers, where the platform does not use
  // Authenticode.
  QByteArray publicKeyPem;
  // The whole manifest exchange must end within this time.
  std::chrono::milliseconds checkTimeLimit{10000};
  // The installer's status line and headers must arrive within this time (its body has no limit).
  std::chrono::milliseconds headerTimeLimit{30000};
  // The most an installer may hold when the manifest gives no size.
  qint64 maxDownloadBytes = maxInstallerBytes;
  // Where the download folders are made; empty for the system's temporary folder.
  QString temporaryBase;

  // The built-in settings with the environment's overrides.
  static UpdateSettings defaults();
};

// Finds a newer published version, and downloads, verifies and starts its installer. The dialogs
// only drive it. Each operation copies what it needs when it starts, so a running operation does
// not depend on the service object staying alive.
class UpdateService final {
public:
  // Without a verifier or launcher the platform's own are used.
  explicit UpdateService(UpdateSettings settings = UpdateSettings::defaults(),
                         std::shared_ptr<InstallerVerifier> verifier = nullptr,
                         std::shared_ptr<InstallerLauncher> launcher = nullptr);

  const UpdateSettings& settings() const { return m_settings; }

  // Reads the manifest. None when there is no usable manifest or anything fails; never throws.
  QCoro::Task<std::optional<UpdateInfo>> checkForUpdate();

  // Downloads the installer into a new "corvanta_update_" folder of the temporary folder, chunk by
  // chunk, reporting each chunk's share of the whole (0.05 when the length is unknown) and then 1;
  // verifies its signature and starts it. The download may hold the manifest's size when given,
  // otherwise settings().maxDownloadBytes: a server that announces or sends more is stopped before
  // a byte past that limit is written, and a download of another length than the manifest's size
  // fails. Completes once the launcher has been started, leaving the download for it; throws a
  // std::exception whose what() is the failure's description in every other case, with the
  // download's folder removed.
  QCoro::Task<void> downloadAndRunInstaller(const QString& downloadUrl,
                                            const std::function<void(double)>& onProgress,
                                            const std::optional<qint64>& manifestSize = {});

  // Removes the "corvanta_update_" folders an earlier run left in the temporary folder (a started
  // installer's, or one of a run that was killed), each a folder of this user's and not a link;
  // runs on the I/O pool. Gives how many were removed; never throws.
  QCoro::Task<int> removeLeftoverDownloads();

  // The installer's file name from the download address: the last path segment, percent-decoded,
  // cut after its last "/" or "\" and without characters a Windows file name cannot hold. None
  // when the address is not a URL or nothing but white space or dots remains.
  static std::optional<QString> fileNameFromUrl(const QString& downloadUrl);

  // The name used when the address gives none.
  static QString defaultInstallerName() { return QStringLiteral("corvanta-setup.exe"); }

private:
  UpdateSettings m_settings;
  std::shared_ptr<InstallerVerifier> m_verifier;
  std::shared_ptr<InstallerLauncher> m_launcher;
};

}  // namespace corvanta
