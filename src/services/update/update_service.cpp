#include "services/update/update_service.h"

#include "corvanta_version.h"
#include "platform/fs/async_fs.h"
#include "platform/fs/file_error.h"
#include "platform/fs/io_pool.h"
#include "platform/net/http_get.h"
#include "platform/operation_error.h"
#include "platform/paths.h"
#include "services/update/update_manifest.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QtGlobal>

#include <exception>

namespace corvanta {

namespace {

// Each platform has a manifest of its own: its download_url names that platform's installer (the
// signed .exe on Windows, the signed Debian package elsewhere).
#ifdef Q_OS_WIN
constexpr auto builtInManifestUrl = "https://updates.corvanta.app/version.json";
#else
constexpr auto builtInManifestUrl = "https://updates.corvanta.app/linux/version.json";
#endif

// The public half of the key that signs our installers.
constexpr auto builtInPublicKeyPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAYfAvcDgPAtStvvPsf2BIWjJgXjZkQDMjVKFiplU52UM=\n"
    "-----END PUBLIC KEY-----\n";

// A manifest is a few hundred bytes; anything this large is not one.
constexpr qint64 maxManifestBytes = 1 << 20;

// The most of the installer held in memory at once: the network buffer and one chunk.
constexpr qint64 downloadChunkBytes = 1 << 20;

QString runningVersion() {
  return QString::fromUtf8(CORVANTA_VERSION).section(u'+', 0, 0).trimmed();
}

// Creates a new, uniquely named download folder (readable only by the user) and gives its
// absolute path. Kept after the download, whatever its outcome.
QString makeDownloadFolder(const QString& base) {
  const QString parent = QFileInfo(base.isEmpty() ? QDir::tempPath() : base).absoluteFilePath();
  const QString pattern = joinPath(parent, QStringLiteral("corvanta_update_XXXXXX"));
  QTemporaryDir folder(pattern);
  if (!folder.isValid()) {
    throw FileError(QStringLiteral("Create folder"), pattern, folder.errorString());
  }
  folder.setAutoRemove(false);
  return QDir::toNativeSeparators(folder.path());
}

}  // namespace

UpdateSettings UpdateSettings::defaults() {
  UpdateSettings settings;
  settings.manifestUrl = qEnvironmentVariableIsEmpty("CORVANTA_UPDATE_URL")
                             ? QString::fromUtf8(builtInManifestUrl)
                             : qEnvironmentVariable("CORVANTA_UPDATE_URL");
  settings.currentVersion = runningVersion();
  settings.publicKeyPem = QByteArray(builtInPublicKeyPem);
  return settings;
}

UpdateService::UpdateService(UpdateSettings settings, std::shared_ptr<InstallerVerifier> verifier,
                             std::shared_ptr<InstallerLauncher> launcher)
    : m_settings(std::move(settings)),
      m_verifier(std::move(verifier)),
      m_launcher(std::move(launcher)) {
  if (!m_verifier) {
    m_verifier = makeInstallerVerifier({m_settings.publicKeyPem, m_settings.headerTimeLimit});
  }
  if (!m_launcher) {
    m_launcher = makeInstallerLauncher();
  }
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkForUpdate() {
  const UpdateSettings settings = m_settings;
  try {
    const std::optional<QUrl> url = parseWebUrl(settings.manifestUrl);
    if (!url) {
      co_return std::nullopt;
    }
    const HttpResponse response =
        co_await httpGetWhole(*url, settings.checkTimeLimit, maxManifestBytes);
    if (response.status != 200 || !response.networkError.isEmpty()) {
      co_return std::nullopt;
    }
    co_return readUpdateManifest(response.body, response.contentType, settings.currentVersion);
  } catch (...) {
    // The check is silent: any failure means no update information.
  }
  co_return std::nullopt;
}

QCoro::Task<void> UpdateService::downloadAndRunInstaller(
    const QString& downloadUrlArg, const std::function<void(double)>& onProgressArg) {
  const QString downloadUrl = downloadUrlArg;
  const std::function<void(double)> onProgress = onProgressArg;
  const UpdateSettings settings = m_settings;
  const std::shared_ptr<InstallerVerifier> verifier = m_verifier;
  const std::shared_ptr<InstallerLauncher> launcher = m_launcher;
  auto report = [&onProgress](double fraction) {
    if (onProgress) {
      onProgress(fraction);
    }
  };

  const std::optional<QUrl> url = parseWebUrl(downloadUrl);
  if (!url) {
    throw OperationError(QStringLiteral("Invalid download address: %1").arg(downloadUrl));
  }

  QNetworkAccessManager client;
  const QNetworkRequest request(*url);
  const ReplyPtr reply(client.get(request));
  // Bounds what the client buffers while a chunk is being written.
  reply->setReadBufferSize(downloadChunkBytes);
  co_await waitForHeaders(reply.get(), settings.headerTimeLimit);

  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 200) {
    reply->abort();
    throw OperationError(QStringLiteral("Exception: Download failed (%1)").arg(status));
  }
  const QVariant lengthHeader = reply->header(QNetworkRequest::ContentLengthHeader);
  const qint64 expected = lengthHeader.isValid() ? lengthHeader.toLongLong() : 0;

  const QString base = settings.temporaryBase;
  auto makeFolder = [base] { return makeDownloadFolder(base); };
  const QString folder = co_await onIoPool(makeFolder);
  const QString path =
      joinPath(folder, fileNameFromUrl(downloadUrl).value_or(defaultInstallerName()));

  async_fs::AsyncFile file =
      co_await async_fs::AsyncFile::open(path, async_fs::AsyncFile::Mode::truncate);
  qint64 received = 0;
  while (true) {
    if (reply->bytesAvailable() > 0) {
      const auto chunk = std::make_shared<const QByteArray>(reply->read(downloadChunkBytes));
      co_await file.write(chunk, chunk->size());
      received += chunk->size();
      report(expected > 0 ? double(received) / double(expected) : 0.05);
      continue;
    }
    if (reply->isFinished()) {
      break;
    }
    ReplyEvent event(reply.get(), std::chrono::milliseconds(-1));
    co_await event;
  }
  if (reply->error() != QNetworkReply::NoError) {
    throw OperationError(reply->errorString());
  }
  co_await file.close();
  report(1.0);

  co_await verifier->verify(path, *url);
  co_await launcher->launch(path);
}

std::optional<QString> UpdateService::fileNameFromUrl(const QString& downloadUrl) {
  const QUrl url(downloadUrl);
  if (!url.isValid()) {
    return std::nullopt;
  }
  // The last segment of the encoded path, so that an encoded "/" stays inside it.
  const QString encodedPath = url.path(QUrl::FullyEncoded);
  const QString segment = encodedPath.section(u'/', -1);
  QString name = QUrl::fromPercentEncoding(segment.toUtf8());
  name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
  name.removeIf([](QChar c) { return c.unicode() < 0x20 || QStringView(u"<>:\"|?*").contains(c); });
  const bool onlyDots = std::all_of(name.begin(), name.end(), [](QChar c) { return c == u'.'; });
  if (name.trimmed().isEmpty() || onlyDots) {
    return std::nullopt;
  }
  return name;
}

}  // namespace corvanta
