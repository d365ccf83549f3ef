#pragma once

#include "platform/paths.h"
#include "platform/volumes/media_roots.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace corvanta {

// The report of one camera card that has appeared.
struct DetectedCard {
  QString rootPath;  // the card's root folder: "E:\" on Windows, the mount point elsewhere
  QString label;     // "Card detected on {drive}"

  friend bool operator==(const DetectedCard&, const DetectedCard&) = default;
};

// "Card detected on {drive}": on Windows {drive} is the root with every backslash removed
// ("Card detected on E:"); elsewhere it is the mount point as it is.
QString cardLabel(const QString& rootPath, PathStyle style = nativePathStyle);

// Notices camera cards as they are inserted. Every poll lists the media roots; a root that was not
// there at the previous poll is tested once for a top-level folder that cameras create, and
// reported to the handler when it has one. A root that disappears is forgotten, so a card taken
// out and inserted again is reported again. Roots present when watching starts are not reported.
class SdCardWatcher final : public QObject {
  Q_OBJECT

public:
  using Handler = std::function<void(const DetectedCard&)>;

  static constexpr std::chrono::milliseconds defaultPollInterval{2000};

  explicit SdCardWatcher(std::unique_ptr<MediaRootLister> lister = makeMediaRootLister(),
                         std::chrono::milliseconds pollInterval = defaultPollInterval,
                         QObject* parent = nullptr);
  ~SdCardWatcher() override;

  // Starts watching: the roots present now become known (without waiting), and a poll runs every
  // interval from now on, except while the previous listing of the roots has not come back. Does
  // nothing while already watching; the first handler stays.
  void start(Handler handler);
  // Stops the polls. A later start takes the present roots as known again.
  void stop();
  bool isActive() const { return m_active; }
  // The media roots of the latest listing taken into account, sorted.
  QStringList knownRoots() const;
  // Of the known roots, those the system names removable media (MediaRootLister::removableRoots),
  // in their order: the cards and sticks mounted now, wherever they are mounted.
  QCoro::Task<QStringList> removableRoots() const;

  // One poll, as each timer tick runs it. Never throws: a failing poll ends silently and changes
  // nothing. Public so that a caller (and the tests) can step polls one at a time.
  QCoro::Task<void> poll();

  // Whether a folder named like one of card_roots::cameraFolderNames() exists at the top of the
  // root.
  static QCoro::Task<bool> looksLikeCameraCard(const QString& rootPath);

Q_SIGNALS:
  // The roots present at start are known (or could not be listed): cards that appear from now on
  // are reported.
  void primed();
  // The known roots changed: a volume was mounted or has gone.
  void rootsChanged();

private:
  QCoro::Task<void> primeKnownDrives();
  // The lister's roots, counted in m_listingsRunning while the listing runs.
  QCoro::Task<QStringList> listRoots(const std::shared_ptr<MediaRootLister>& lister);
  // Takes a listing made by listing number `listing` into account unless a later one already was.
  bool acceptListing(quint64 listing);

  std::shared_ptr<MediaRootLister> m_lister;
  std::chrono::milliseconds m_pollInterval;
  QTimer m_pollTimer;
  QSet<QString> m_knownDrives;
  bool m_active = false;
  Handler m_handler;
  // Listings are numbered as they start. Polls overlap when a drive is slow, so their listings can
  // come back out of order; one older than a listing already taken into account is stale and must
  // neither forget a card that is present nor mark one that has gone.
  quint64 m_listingsStarted = 0;
  quint64 m_newestListing = 0;
  // Listings started and not yet back; a timer tick starts no poll while one runs.
  int m_listingsRunning = 0;
};

}  // namespace corvanta
