#pragma once

#include "services/preview/preview_items.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

namespace corvanta::card_preview {

// Loads the thumbnails of a grid's shots on the I/O pool, at most `readsAtOnce` reads of the card
// at a time (a card reader slows down when many files are read at once; the grid shows one
// source; decoding a read preview and keeping it in the cache is not a read of the card): the
// wanted (visible) shots first, then every other one in order, so that the cache on disk holds them
// all. Keeps as many as a budget allows in memory, the least recently drawn pushed out first; one
// pushed out is loaded again (from the disk cache) when it is wanted again. The first look at a
// shot also reads its files' headers (capture times, clips' lengths), in the same trip, and hands
// them on (`described`).
//
// Shots are named by their place in the grid; `reorder` follows the grid when it moves them.
class ThumbnailLoader final : public QObject {
  Q_OBJECT

public:
  static constexpr int readsAtOnce = 2;
  // What the thumbnails kept in memory may take, in kibibytes.
  static constexpr int memoryBudgetKiB = 48 * 1024;

  // Reads nothing before the first `setWanted`.
  ThumbnailLoader(QList<PreviewItem> items, QSize shownSize, QObject* parent = nullptr);

  // The shots shown now, in the order to load them; replaces the earlier wish.
  void setWanted(const QList<qsizetype>& items);
  // The shot's thumbnail scaled to the shown size, when loaded and kept; null otherwise.
  const QImage* thumbnail(qsizetype item) const;
  // Whether the shot's thumbnail was looked for and it has none (a placeholder is drawn).
  bool hasNone(qsizetype item) const;
  // Whether every shot has been looked at once.
  bool isDone() const;
  // The grid moved its shots: the shot now at `i` was at `previous[i]`. A read under way lands
  // where its shot is now.
  void reorder(const QList<qsizetype>& previous);
  // Reads started so far (each one trip to the pool).
  qint64 readsStarted() const { return m_started; }
  int readsInFlight() const { return int(m_inFlight.size()); }
  // The most reads that were ever under way at once.
  int mostReadsAtOnce() const { return m_most; }

Q_SIGNALS:
  // A wanted shot's thumbnail arrived (or was found to have none).
  void loaded(qsizetype item);
  // Every shot has been looked at once.
  void allLoaded();
  // The first look at a shot read its files' headers: its files as they are now.
  void described(qsizetype item, const QList<ListedFile>& members);

private:
  void pump();
  std::optional<qsizetype> nextToLoad();
  QCoro::Task<void> load(qsizetype shot);

  // Inside, a shot is named by its place in `m_items`, which never changes; the grid's place of
  // each and back.
  QList<PreviewItem> m_items;
  QList<qsizetype> m_shotAt;
  QList<qsizetype> m_placeOf;
  QSize m_shownSize;
  QList<qsizetype> m_wanted;
  QSet<qsizetype> m_wantedSet;  // the shots (inside names) that `m_wanted` holds
  QSet<qsizetype> m_inFlight;   // being read from the card
  QSet<qsizetype> m_finishing;  // read, being decoded and kept
  QSet<qsizetype> m_seen;       // looked at once: on disk, or without a thumbnail
  QSet<qsizetype> m_none;
  mutable QCache<qsizetype, QImage> m_memory;
  qsizetype m_background = 0;  // the next shot of the pass over all
  qint64 m_started = 0;
  int m_most = 0;
};

}  // namespace corvanta::card_preview
