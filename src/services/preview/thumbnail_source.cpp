/*
 * Picks the picture for a shot's tile and, in the same pass over its members, can refresh their
 * capture times. The pass keeps the first embedded preview it meets; afterwards a clip resolves to
 * its sidecar or a frame, any other shot to that preview, a whole JPEG or nothing.
 */
#include "services/preview/thumbnail_source.h"

#include "platform/media_metadata/media_metadata.h"
#include "services/preview/card_listing.h"

#include <QFile>

namespace corvanta::card_preview {

namespace {

// A sidecar thumbnail is a small JPEG; anything larger is not one.
constexpr qint64 sidecarLimitBytes = 2'000'000;

bool isJpegName(const QString& name) {
  return name.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive) ||
         name.endsWith(QStringLiteral(".jpeg"), Qt::CaseInsensitive);
}

}  // namespace

ThumbnailSource thumbnailSourceFor(const PreviewItem& item) {
  return lookAtShot(item, false, true).source;
}

ShotLook lookAtShot(const PreviewItem& item, bool headers, bool picture) {
  ShotLook look{item.members, {}};
  std::optional<QByteArray> preview;
  // The lead first (a raw file's previews), then the shot's other photos (its JPEG's thumbnail).
  for (ListedFile& member : look.members) {
    const MediaKind kind = mediaKindOf(member.relative);
    if (kind != MediaKind::raw && kind != MediaKind::photo) {
      if (headers) {
        readHeaders(member);
      }
      continue;
    }
    // Once one member has given a preview, later photos are not asked for theirs, and with
    // `headers` off they are not opened at all.
    const bool wantPreview = picture && !preview && !item.isClip();
    if (!headers && !wantPreview) {
      continue;
    }
    media_metadata::PhotoHeader header =
        media_metadata::photoHeader(member.path, wantPreview ? thumbnailMinimumSide : 0);
    if (headers) {
      member.takenFromHeader = header.taken.has_value();
      // File times are in microseconds and Qt takes milliseconds: 1'500'000 becomes 1'500.
      member.taken =
          header.taken.value_or(QDateTime::fromMSecsSinceEpoch(member.modifiedUs / 1000));
    }
    if (wantPreview && header.preview) {
      preview = std::move(header.preview);
    }
  }
  if (!picture) {
    return look;
  }
  ThumbnailSource& source = look.source;
  const ListedFile& thumbnail = item.pictureFile();
  if (item.isClip()) {
    // `pictureFile` returns the lead itself when a clip has no .THM, so equal addresses mean no
    // sidecar. One that is too large or does not open falls through to a frame.
    if (&thumbnail != &item.lead() && thumbnail.size <= sidecarLimitBytes) {
      QFile file(thumbnail.path);
      if (file.open(QIODevice::ReadOnly)) {
        source.kind = ThumbnailSource::Kind::encoded;
        source.bytes = file.read(sidecarLimitBytes);
        return look;
      }
    }
    // A camera's low-resolution copy of the clip (.LRV) decodes faster than the clip itself.
    source.kind = ThumbnailSource::Kind::clipFrame;
    source.path = item.lead().path;
    for (const ListedFile& member : item.members) {
      if (member.relative.endsWith(QStringLiteral(".lrv"), Qt::CaseInsensitive)) {
        source.path = member.path;
        break;
      }
    }
    return look;
  }
  if (preview) {
    source.kind = ThumbnailSource::Kind::encoded;
    source.bytes = std::move(*preview);
    return look;
  }
  for (const ListedFile& member : item.members) {
    // Strictly below the limit: a JPEG of exactly 20'000'000 bytes is passed over. Without a match
    // the kind stays none.
    if (isJpegName(member.relative) && member.size < wholeJpegLimitBytes) {
      source.kind = ThumbnailSource::Kind::wholeImage;
      source.path = member.path;
      return look;
    }
  }
  return look;
}

}  // namespace corvanta::card_preview
