#include "ui/card_preview/thumbnail_loader.h"

#include "platform/fs/io_pool.h"
#include "ui/card_preview/thumbnail_cache.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace corvanta::card_preview {

ThumbnailLoader::ThumbnailLoader(QList<PreviewItem> items, QSize shownSize, QObject* parent)
    : QObject(parent),
      m_items(std::move(items)),
      m_shownSize(shownSize),
      m_memory(memoryBudgetKiB) {
  pump();
}

void ThumbnailLoader::setWanted(const QList<qsizetype>& items) {
  m_wanted = items;
  m_wantedSet = QSet<qsizetype>(items.cbegin(), items.cend());
  pump();
}

const QImage* ThumbnailLoader::thumbnail(qsizetype item) const {
  return m_memory.object(item);
}

bool ThumbnailLoader::isDone() const {
  return m_seen.size() == m_items.size();
}

std::optional<qsizetype> ThumbnailLoader::nextToLoad() {
  for (const qsizetype item : std::as_const(m_wanted)) {
    if (item >= 0 && item < m_items.size() && !m_inFlight.contains(item) &&
        !m_none.contains(item) && !m_memory.contains(item)) {
      return item;
    }
  }
  while (m_background < m_items.size() &&
         (m_seen.contains(m_background) || m_inFlight.contains(m_background))) {
    ++m_background;
  }
  if (m_background < m_items.size()) {
    return m_background;
  }
  return std::nullopt;
}

void ThumbnailLoader::pump() {
  while (m_inFlight.size() < readsAtOnce) {
    const std::optional<qsizetype> next = nextToLoad();
    if (!next) {
      return;
    }
    m_inFlight.insert(*next);
    ++m_started;
    m_most = std::max(m_most, int(m_inFlight.size()));
    load(*next);  // not awaited: its end comes back as `loaded`, and the next read starts
  }
}

QCoro::Task<void> ThumbnailLoader::load(qsizetype item) {
  const QPointer<ThumbnailLoader> self(this);
  const PreviewItem shot = m_items[item];
  const QSize shown = m_shownSize;
  QImage image;
  try {
    auto work = [shot, shown] {
      const QImage full = loadThumbnail(shot);
      return full.isNull() ? full
                           : full.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    image = co_await onIoPool(work);
  } catch (const std::exception& error) {
    qWarning().noquote() << "No thumbnail for" << shot.lead().path << ':' << error.what();
  } catch (...) {
    qWarning().noquote() << "No thumbnail for" << shot.lead().path;
  }
  if (!self) {
    co_return;
  }
  m_inFlight.remove(item);
  const bool firstLook = !m_seen.contains(item);
  m_seen.insert(item);
  if (image.isNull()) {
    m_none.insert(item);
  } else if (m_wantedSet.contains(item)) {
    const int cost = std::max<int>(1, int(image.sizeInBytes() / 1024));
    m_memory.insert(item, new QImage(std::move(image)), cost);
  }
  if (m_wantedSet.contains(item) || m_none.contains(item)) {
    Q_EMIT loaded(item);
  }
  pump();
  if (firstLook && isDone()) {
    Q_EMIT allLoaded();
  }
}

}  // namespace corvanta::card_preview
