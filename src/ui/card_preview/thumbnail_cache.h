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

// What a look at a shot takes from its card, blocking: its files' headers (with `headers`,
// thumbnail_source.h `lookAtShot`), and its thumbnail kept in the cache, else what one is made
// of: the bytes of a preview or a sidecar, or a whole JPEG or a clip's frame decoded (which read
// the card). A null image and no bytes: the tile draws a placeholder.
struct ShotRead {
  QList<ListedFile> members;
  QImage image{};
  QByteArray encoded{};
  bool cached = false;  // `image` is the cache's
};
ShotRead readShot(const PreviewItem& item, bool headers);

// The thumbnail of what was read, at most `cachedThumbnailSide` on its longer side, kept in the
// cache when it is new; the card is not read again. Blocking (the cache is written).
QImage finishThumbnail(const PreviewItem& item, const ShotRead& read);

// The shot's thumbnail: `finishThumbnail` of `readShot`. A null image when the tile draws a
// placeholder.
QImage loadThumbnail(const PreviewItem& item);

}  // namespace corvanta::card_preview
