#pragma once

#include "services/preview/preview_items.h"

#include <QByteArray>
#include <QString>

// Where a shot's thumbnail comes from, never the whole image when the file embeds a preview.
namespace corvanta::card_preview {

// The least length of a preview's longer side that a tile takes without scaling it up.
inline constexpr int thumbnailMinimumSide = 160;
// A photo without an embedded preview is decoded (scaled) only when it is a JPEG under this size.
inline constexpr qint64 wholeJpegLimitBytes = 20'000'000;

struct ThumbnailSource {
  enum class Kind {
    encoded,     // `bytes` hold a small JPEG: an embedded preview, or a clip's .THM sidecar
    wholeImage,  // decode the JPEG at `path`, scaled
    clipFrame,   // decode one frame of the clip (or its low-resolution copy) at `path`, scaled
    none,        // draw a placeholder
  };
  Kind kind = Kind::none;
  QByteArray bytes{};
  QString path{};
};

// Blocking (run it on the I/O pool): for a photo, its smallest embedded preview of at least
// `thumbnailMinimumSide`, else a JPEG under `wholeJpegLimitBytes` to decode, else none; for a clip,
// its .THM sidecar, else a frame to decode of its .LRV sidecar (the camera's low-resolution copy),
// else of the clip itself.
ThumbnailSource thumbnailSourceFor(const PreviewItem& item);

// A first look at a shot, blocking: its files with their headers read (when `headers`: capture
// times, a clip's length, as card_listing.h `readHeaders`) and, when `picture`, where its
// thumbnail comes from (as `thumbnailSourceFor`). Each photo is opened once for both.
struct ShotLook {
  QList<ListedFile> members;
  ThumbnailSource source{};
};
ShotLook lookAtShot(const PreviewItem& item, bool headers, bool picture);

}  // namespace corvanta::card_preview
