#pragma once

#include "services/preview/preview_items.h"

#include <QImage>
#include <QString>

#include <optional>

// Thumbnails kept on disk where file managers keep theirs: the "large" folder of the
// freedesktop.org thumbnail cache ($XDG_CACHE_HOME/thumbnails/large), a PNG per file named by the
// MD5 of its URI, carrying the file's URI, modification time and size (Thumb::URI, Thumb::MTime,
// Thumb::Size): a thumbnail whose time or size is not the file's any more is made again. All
// blocking: run on the I/O pool.
namespace corvanta::card_preview {

// The longer side of a thumbnail of the "large" folder.
inline constexpr int cachedThumbnailSide = 256;

QString thumbnailCacheFolder();
QString cachedThumbnailPath(const QString& file);

// The thumbnail kept for the file as it is now; none when there is none or it is stale.
std::optional<QImage> readCachedThumbnail(const ListedFile& file);
// Keeps the thumbnail (written under a temporary name, then renamed into place); a cache that
// cannot be written is left alone.
void writeCachedThumbnail(const ListedFile& file, const QImage& image);

// The shot's thumbnail, at most `cachedThumbnailSide` on its longer side: from the cache, else
// from its source (thumbnail_source.h), then kept in the cache. A null image when the tile draws
// a placeholder.
QImage loadThumbnail(const PreviewItem& item);

// A shot as the grid's first look at it finds it: its files with their headers read (card_listing.h
// `readHeaders`) and its thumbnail as `loadThumbnail` gives it.
struct LookedAtShot {
  QList<ListedFile> members;
  QImage thumbnail;
};
LookedAtShot lookAtShot(const PreviewItem& item);

}  // namespace corvanta::card_preview
