#include "services/preview/thumbnail_source.h"

#include "platform/media_metadata/media_metadata.h"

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
  ThumbnailSource source;
  const ListedFile& picture = item.pictureFile();
  if (item.isClip()) {
    if (&picture != &item.lead() && picture.size <= sidecarLimitBytes) {
      QFile file(picture.path);
      if (file.open(QIODevice::ReadOnly)) {
        source.kind = ThumbnailSource::Kind::encoded;
        source.bytes = file.read(sidecarLimitBytes);
        return source;
      }
    }
    source.kind = ThumbnailSource::Kind::clipFrame;
    source.path = item.lead().path;
    return source;
  }
  // The lead first (a raw file's previews), then the shot's other photos (its JPEG's thumbnail).
  for (const ListedFile& member : item.members) {
    const MediaKind kind = mediaKindOf(member.relative);
    if (kind != MediaKind::raw && kind != MediaKind::photo) {
      continue;
    }
    if (std::optional<QByteArray> preview =
            media_metadata::embeddedPreview(member.path, thumbnailMinimumSide)) {
      source.kind = ThumbnailSource::Kind::encoded;
      source.bytes = std::move(*preview);
      return source;
    }
  }
  for (const ListedFile& member : item.members) {
    if (isJpegName(member.relative) && member.size < wholeJpegLimitBytes) {
      source.kind = ThumbnailSource::Kind::wholeImage;
      source.path = member.path;
      return source;
    }
  }
  return source;
}

}  // namespace corvanta::card_preview
