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

#include <algorithm>
#include <exception>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace corvanta {

namespace {

// Each platform has a manifest of its own: its download_url names that platform's installer (the
// signed .exe on Windows, the signed Debian package elsewhere).
#ifdef Q_OS_WIN
constexpr auto builtInManifestUrl = "https://updates.corvanta.app/version.json";
#else
constexpr auto builtInManifestUrl = "https://updates.corvanta.app/linux/version.json";
#endif

// A manifest is a few hundred bytes; anything this large is not one.
constexpr qint64 maxManifestBytes = 1 << 20;

// The most of the installer held in memory at once: the network buffer and one chunk.
constexpr qint64 downloadChunkBytes = 1 << 20;

QString runningVersion() {
  return QString::fromUtf8(CORVANTA_VERSION).section(u'+', 0, 0).trimmed();
}

constexpr auto downloadFolderPrefix = "corvanta_update_";

QString downloadBase(const QString& base) {
  return QFileInfo(base.isEmpty() ? QDir::tempPath() : base).absoluteFilePath();
}

// Creates a new, uniquely named download folder (readable only by the user) and gives its
// absolute path. Removed when the download fails; left for the launcher after a launch, and
// removed at the next start.
QString makeDownloadFolder(const QString& base) {
  const QString pattern = joinPath(
      downloadBase(base), QString::fromLatin1(downloadFolderPrefix) + QStringLiteral("XXXXXX"));
  QTemporaryDir folder(pattern);
  if (!folder.isValid()) {
    throw FileError(QStringLiteral("Create folder"), pattern, folder.errorString());
  }
  folder.setAutoRemove(false);
  return QDir::toNativeSeparators(folder.path());
}

// Removes the download folder of a download that failed. Never throws: the failure is what the
// caller reports.
void removeDownloadFolder(const QString& folder) {
  QDir(folder).removeRecursively();
}

int removeLeftoverFolders(const QString& base) {
  const QDir parent(downloadBase(base));
  int removed = 0;
  const QFileInfoList entries =
      parent.entryInfoList({QString::fromLatin1(downloadFolderPrefix) + u'*'},
                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    // A link is never followed, and in a shared temporary folder only this user's folders go.
    if (entry.isSymLink() || !entry.isDir()) {
      continue;
    }
#ifndef Q_OS_WIN
    if (entry.ownerId() != ::getuid()) {
      continue;
    }
#endif
    if (QDir(entry.absoluteFilePath()).removeRecursively()) {
      ++removed;
    }
  }
  return removed;
}

QString tooLargeDescription(qint64 limit, bool fromManifest) {
  if (fromManifest) {
    return QStringLiteral(
               "Download stopped: the server sends more than the %1 bytes the update announces")
        .arg(limit);
  }
  return QStringLiteral(
             "Download stopped: the server sends more than %1 bytes, the most an installer may "
             "hold")
      .arg(limit);
}

// Receives the reply's body into a new file at `path`, stopping with OperationError before a
// byte past `limit` is written.
QCoro::Task<void> receiveInto(QNetworkReply* reply, const QString& pathArg, qint64 limit,
                              bool limitFromManifest, qint64 expected,
                              const std::function<void(double)>& reportArg) {
  const QString path = pathArg;
  const std::function<void(double)> report = reportArg;
  async_fs::AsyncFile file =
      co_await async_fs::AsyncFile::open(path, async_fs::AsyncFile::Mode::truncate);
  qint64 received = 0;
  while (true) {
    if (reply->bytesAvailable() > 0) {
      // One byte past the limit tells that the server sends more; it is never written.
      const qint64 wanted = std::min(downloadChunkBytes, limit - received + 1);
      const auto chunk = std::make_shared<const QByteArray>(reply->read(wanted));
      if (received + chunk->size() > limit) {
        reply->abort();
        throw OperationError(tooLargeDescription(limit, limitFromManifest));
      }
      co_await file.write(chunk, chunk->size());
      received += chunk->size();
      report(expected > 0 ? double(received) / double(expected) : 0.05);
      continue;
    }
    if (reply->isFinished()) {
      break;
    }
    ReplyEvent event(reply, std::chrono::milliseconds(-1));
    co_await event;
  }
  if (reply->error() != QNetworkReply::NoError) {
    throw OperationError(reply->errorString());
  }
  co_await file.close();
  if (limitFromManifest && received != limit) {
    throw OperationError(
        QStringLiteral("Download failed: %1 bytes came, not the %2 bytes the update announces")
            .arg(received)
            .arg(limit));
  }
}

}  // namespace

UpdateSettings UpdateSettings::defaults() {
  UpdateSettings settings;
  settings.manifestUrl = qEnvironmentVariableIsEmpty("CORVANTA_UPDATE_URL")
                             ? QString::fromUtf8(builtInManifestUrl)
                             : qEnvironmentVariable("CORVANTA_UPDATE_URL");
  settings.currentVersion = runningVersion();
  settings.publicKeyPem = QByteArray(releasePublicKeyPem);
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
    const QString& downloadUrlArg, const std::function<void(double)>& onProgressArg,
    const std::optional<qint64>& manifestSizeArg) {
  const QString downloadUrl = downloadUrlArg;
  const std::function<void(double)> onProgress = onProgressArg;
  const std::optional<qint64> manifestSize = manifestSizeArg;
  const UpdateSettings settings = m_settings;
  const std::shared_ptr<InstallerVerifier> verifier = m_verifier;
  const std::shared_ptr<InstallerLauncher> launcher = m_launcher;
  const std::function<void(double)> report = [onProgress](double fraction) {
    if (onProgress) {
      onProgress(fraction);
    }
  };

  const std::optional<QUrl> url = parseWebUrl(downloadUrl);
  if (!url) {
    throw OperationError(QStringLiteral("Invalid download address: %1").arg(downloadUrl));
  }
  const qint64 limit = manifestSize.value_or(settings.maxDownloadBytes);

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
  if (expected > limit) {
    reply->abort();
    throw OperationError(tooLargeDescription(limit, manifestSize.has_value()));
  }

  const QString base = settings.temporaryBase;
  auto makeFolder = [base] { return makeDownloadFolder(base); };
  const QString folder = co_await onIoPool(makeFolder);
  const QString path =
      joinPath(folder, fileNameFromUrl(downloadUrl).value_or(defaultInstallerName()));

  std::exception_ptr failure;
  try {
    co_await receiveInto(reply.get(), path, limit, manifestSize.has_value(), expected, report);
    report(1.0);
    co_await verifier->verify(path, *url);
    co_await launcher->launch(path);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Neither a part of an installer nor one that failed its check stays on disk.
    auto remove = [folder] { removeDownloadFolder(folder); };
    co_await onIoPool(remove);
    std::rethrow_exception(failure);
  }
}

QCoro::Task<int> UpdateService::removeLeftoverDownloads() {
  const QString base = m_settings.temporaryBase;
  auto work = [base] { return removeLeftoverFolders(base); };
  try {
    co_return co_await onIoPool(work);
  } catch (...) {
    // Leftovers are only space: a failure to remove them is no reason to stop anything.
  }
  co_return 0;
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
