#include "services/cards/sd_card_watcher.h"

#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "services/cards/card_roots.h"

#include <QPointer>

namespace corvanta {

QString cardLabel(const QString& rootPath, PathStyle style) {
  QString drive = rootPath;
  if (style == PathStyle::windows) {
    drive.remove(QLatin1Char('\\'));
  }
  return QStringLiteral("Card detected on %1").arg(drive);
}

SdCardWatcher::SdCardWatcher(std::unique_ptr<MediaRootLister> lister,
                             std::chrono::milliseconds pollInterval, QObject* parent)
    : QObject(parent),
      m_lister(std::move(lister)),
      m_pollInterval(pollInterval),
      m_pollTimer(this) {
  connect(&m_pollTimer, &QTimer::timeout, this, [this] {
    // A listing that has not come back (a hung network mount) holds a thread of the I/O pool that
    // copies and saves share: another one would only hold the next. The tick is skipped instead.
    if (m_listingsRunning > 0) {
      return;
    }
    // Not awaited: a poll slow in its camera tests may still run when the next tick starts another.
    [[maybe_unused]] QCoro::Task<void> running = poll();
  });
}

SdCardWatcher::~SdCardWatcher() = default;

void SdCardWatcher::start(Handler handler) {
  if (m_active) {
    return;
  }
  m_active = true;
  m_handler = std::move(handler);
  [[maybe_unused]] QCoro::Task<void> priming = primeKnownDrives();
  m_pollTimer.start(m_pollInterval);
}

void SdCardWatcher::stop() {
  m_pollTimer.stop();
  m_active = false;
}

bool SdCardWatcher::acceptListing(quint64 listing) {
  if (listing < m_newestListing) {
    return false;
  }
  m_newestListing = listing;
  return true;
}

QCoro::Task<QStringList> SdCardWatcher::listRoots(
    const std::shared_ptr<MediaRootLister>& listerArg) {
  const QPointer<SdCardWatcher> self(this);
  const std::shared_ptr<MediaRootLister> lister = listerArg;
  ++m_listingsRunning;
  try {
    QStringList roots = co_await lister->listMediaRoots();
    if (self) {
      --m_listingsRunning;
    }
    co_return roots;
  } catch (...) {
    if (self) {
      --m_listingsRunning;
    }
    throw;
  }
}

QCoro::Task<void> SdCardWatcher::primeKnownDrives() {
  const QPointer<SdCardWatcher> self(this);
  const quint64 listing = ++m_listingsStarted;
  // The frame keeps the lister alive should the watcher be destroyed during the listing.
  const std::shared_ptr<MediaRootLister> lister = m_lister;
  try {
    const QStringList roots = co_await listRoots(lister);
    if (self && acceptListing(listing)) {
      m_knownDrives = QSet<QString>(roots.begin(), roots.end());
      Q_EMIT rootsChanged();
    }
  } catch (...) {
    // Roots that cannot be listed leave the known roots as they were.
  }
  if (self) {
    Q_EMIT primed();
  }
}

QStringList SdCardWatcher::knownRoots() const {
  QStringList roots(m_knownDrives.begin(), m_knownDrives.end());
  roots.sort();
  return roots;
}

QCoro::Task<QStringList> SdCardWatcher::removableRoots() const {
  // Copied now: the watcher may go while the pool answers.
  const std::shared_ptr<MediaRootLister> lister = m_lister;
  const QStringList roots = knownRoots();
  co_return co_await lister->removableRoots(roots);
}

QCoro::Task<void> SdCardWatcher::poll() {
  const QPointer<SdCardWatcher> self(this);
  const quint64 listing = ++m_listingsStarted;
  const std::shared_ptr<MediaRootLister> lister = m_lister;
  try {
    const QStringList roots = co_await listRoots(lister);
    if (!self || !m_active || !acceptListing(listing)) {
      co_return;
    }
    const QSet<QString> before = m_knownDrives;
    for (const QString& root : roots) {
      if (m_newestListing != listing) {
        co_return;  // a newer poll has taken over the bookkeeping
      }
      if (m_knownDrives.contains(root)) {
        continue;
      }
      // Known before it is tested, so that a poll overlapping this one does not test it again.
      m_knownDrives.insert(root);
      const bool camera = co_await looksLikeCameraCard(root);
      if (!self || !m_active) {
        co_return;
      }
      if (camera) {
        // A copy: the handler may stop and restart the watcher with another handler.
        const Handler handler = m_handler;
        handler(DetectedCard{root, cardLabel(root)});
        if (!self || !m_active) {
          co_return;
        }
      }
    }
    if (m_newestListing != listing) {
      co_return;
    }
    const QSet<QString> present(roots.begin(), roots.end());
    if (present != m_knownDrives || present != before) {
      m_knownDrives.removeIf([&present](const QString& root) { return !present.contains(root); });
      Q_EMIT rootsChanged();
    }
  } catch (...) {
    // A failed poll changes nothing; the next tick polls as usual.
  }
}

QCoro::Task<bool> SdCardWatcher::looksLikeCameraCard(const QString& rootPath) {
  auto work = [rootPath] {
    for (const QString& name : card_roots::cameraFolderNames()) {
      if (file_ops::dirExists(joinPath(rootPath, name))) {
        return true;
      }
    }
    return false;
  };
  co_return co_await onIoPool(work);
}

}  // namespace corvanta
