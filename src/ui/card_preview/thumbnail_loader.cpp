/*
 * Takes each shot through two steps on the I/O pool, reading and then decoding and scaling. `pump`
 * fills the free read slots with what `nextToLoad` picks, and `load` calls it again after each
 * step, so the work drives itself once `setWanted` has started it. The sets of shots in flight,
 * finishing and seen keep one from being started twice. Places in the grid are translated at the
 * public methods and signals.
 */
#include "ui/card_preview/thumbnail_loader.h"

#include "platform/fs/io_pool.h"
#include "ui/card_preview/thumbnail_cache.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <numeric>

namespace corvanta::card_preview {

ThumbnailLoader::ThumbnailLoader(QList<PreviewItem> items, QSize shownSize, QObject* parent)
    : QObject(parent),
      m_items(std::move(items)),
      m_shotAt(m_items.size()),
      m_placeOf(m_items.size()),
      m_shownSize(shownSize),
      m_memory(memoryBudgetKiB) {
  std::iota(m_shotAt.begin(), m_shotAt.end(), qsizetype(0));
  std::iota(m_placeOf.begin(), m_placeOf.end(), qsizetype(0));
}

// The wish is stored by inside names, so a later `reorder` leaves it valid. Reads already under
// way for an earlier wish still finish.
void ThumbnailLoader::setWanted(const QList<qsizetype>& items) {
  m_wanted.clear();
  for (const qsizetype item : items) {
    if (item >= 0 && item < m_shotAt.size()) {
      m_wanted.append(m_shotAt[item]);
    }
  }
  m_wantedSet = QSet<qsizetype>(m_wanted.cbegin(), m_wanted.cend());
  pump();
}

// Needs `previous` to name every shot once. With `m_shotAt` [2, 0, 1] and `previous` [2, 0, 1],
// the new order is [1, 2, 0], and `m_placeOf`, its inverse, becomes [2, 0, 1]. The new list is
// built apart because the old one is still being read.
void ThumbnailLoader::reorder(const QList<qsizetype>& previous) {
  QList<qsizetype> shotAt(previous.size());
  for (qsizetype i = 0; i < previous.size(); ++i) {
    shotAt[i] = m_shotAt.value(previous[i]);
    m_placeOf[shotAt[i]] = i;
  }
  m_shotAt = std::move(shotAt);
}

// The lookup also marks the image as recently used. The cache owns it, so the pointer must not be
// held across a later insert.
const QImage* ThumbnailLoader::thumbnail(qsizetype item) const {
  return item >= 0 && item < m_shotAt.size() ? m_memory.object(m_shotAt[item]) : nullptr;
}

bool ThumbnailLoader::hasNone(qsizetype item) const {
  return item >= 0 && item < m_shotAt.size() && m_none.contains(m_shotAt[item]);
}

// True from the start for an empty list, though `allLoaded` is then not emitted.
bool ThumbnailLoader::isDone() const {
  return m_seen.size() == m_items.size();
}

std::optional<qsizetype> ThumbnailLoader::nextToLoad() {
  // Wanted shots are tested against memory, so one pushed out is read again; the pass below tests
  // `m_seen` and leaves it alone.
  for (const qsizetype shot : std::as_const(m_wanted)) {
    if (!m_inFlight.contains(shot) && !m_finishing.contains(shot) && !m_none.contains(shot) &&
        !m_memory.contains(shot)) {
      return shot;
    }
  }
  while (m_background < m_items.size() &&
         (m_seen.contains(m_background) || m_inFlight.contains(m_background) ||
          m_finishing.contains(m_background))) {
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
    // Must come before `load`, which runs at once up to its first wait; the next `nextToLoad`
    // would otherwise pick the same shot.
    m_inFlight.insert(*next);
    ++m_started;
    m_most = std::max(m_most, int(m_inFlight.size()));
    load(*next);  // not awaited: its end comes back as `loaded`, and the next read starts
  }
}

QCoro::Task<void> ThumbnailLoader::load(qsizetype shot) {
  // The loader may be destroyed during a wait, so each wait is followed by a check of `self`
  // before members are touched.
  const QPointer<ThumbnailLoader> self(this);
  const PreviewItem item = m_items[shot];
  const QSize shown = m_shownSize;
  // The first look reads the headers too; a thumbnail pushed out of memory is only read again.
  const bool firstLook = !m_seen.contains(shot);
  // Starts with the files as listed, so that a failed read still has members to hand on.
  ShotRead read{item.members};
  try {
    auto work = [item, firstLook] { return readShot(item, firstLook); };
    read = co_await onIoPool(work);
  } catch (const std::exception& error) {
    qWarning().noquote() << "No thumbnail for" << item.lead().path << ':' << error.what();
  } catch (...) {
    qWarning().noquote() << "No thumbnail for" << item.lead().path;
  }
  if (!self) {
    co_return;
  }
  // The card's part is done: the next read starts while this picture is decoded and kept.
  m_inFlight.remove(shot);
  m_finishing.insert(shot);
  if (firstLook) {
    // The place is looked up only now, since the grid may have been reordered during the read.
    Q_EMIT described(m_placeOf[shot], read.members);
  }
  pump();
  QImage image;
  try {
    auto finish = [item, read, shown] {
      QImage made = finishThumbnail(item, read);
      if (!made.isNull()) {
        // In the window's own format, so that a paint only copies it.
        made = made.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
      }
      return made;
    };
    image = co_await onIoPool(finish);
  } catch (const std::exception& error) {
    qWarning().noquote() << "No thumbnail for" << item.lead().path << ':' << error.what();
  } catch (...) {
    qWarning().noquote() << "No thumbnail for" << item.lead().path;
  }
  if (!self) {
    co_return;
  }
  m_finishing.remove(shot);
  m_seen.insert(shot);
  if (image.isNull()) {
    // Failures land here too, and are not tried again.
    m_none.insert(shot);
  } else {
    // Every one while there is room (the least recently drawn go first): a shot scrolled to
    // again is not read again.
    const int cost = std::max<int>(1, int(image.sizeInBytes() / 1024));
    // The cache takes ownership. A 160 by 120 picture at 4 bytes a pixel costs 75 KiB, so the
    // budget holds 655 of them.
    m_memory.insert(shot, new QImage(std::move(image)), cost);
  }
  if (m_wantedSet.contains(shot) || m_none.contains(shot)) {
    Q_EMIT loaded(m_placeOf[shot]);
  }
  pump();
  // Without `firstLook`, each reload after the end would announce it again.
  if (firstLook && isDone()) {
    Q_EMIT allLoaded();
  }
}

}  // namespace corvanta::card_preview
