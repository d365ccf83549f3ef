/*
 * Makes the small picture for a shot on a card, reusing one kept on disk when it still matches the
 * file. readShot asks the cache first and, on a miss, fetches either undecoded bytes or an already
 * decoded image; finishThumbnail decodes what is left, shrinks it and stores it. The texts that
 * writeCachedThumbnail puts in the PNG are the ones readCachedThumbnail compares, so the two must
 * change together.
 */
#include "ui/card_preview/thumbnail_cache.h"

#include "platform/media_metadata/media_metadata.h"
#include "services/preview/thumbnail_source.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QUrl>

namespace corvanta::card_preview {

namespace {

// The same string is hashed for the file name and stored as Thumb::URI, so a change here orphans
// the thumbnails already kept.
QString uriOf(const QString& file) {
  return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded());
}

QString modifiedSeconds(const ListedFile& file) {
  // Whole seconds, as the shared thumbnail cache keeps them.
  qint64 seconds = file.modifiedUs / 1'000'000;
  // Division rounds toward zero, so times before the epoch are stepped down to the floor:
  // -1'500'000 gives -1, then -2.
  if (file.modifiedUs < 0 && file.modifiedUs % 1'000'000 != 0) {
    --seconds;
  }
  return QString::number(seconds);
}

// Scaled to fit the cache's size, never up.
QImage fitted(const QImage& image) {
  if (image.isNull() || std::max(image.width(), image.height()) <= cachedThumbnailSide) {
    return image;
  }
  return image.scaled(cachedThumbnailSide, cachedThumbnailSide, Qt::KeepAspectRatio,
                      Qt::SmoothTransformation);
}

// Decodes at about the cache's size: a JPEG reader decodes at a fraction of its size directly.
QImage decodeScaled(QImageReader& reader) {
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // The box is square, so it holds whether or not the reader's transform turns the picture:
  // 4000x2000 becomes 256x128. When the size is not known beforehand, `fitted` shrinks the result
  // instead.
  if (size.isValid() && std::max(size.width(), size.height()) > cachedThumbnailSide) {
    reader.setScaledSize(
        size.scaled(cachedThumbnailSide, cachedThumbnailSide, Qt::KeepAspectRatio));
  }
  return fitted(reader.read());
}

}  // namespace

QString thumbnailCacheFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
         QStringLiteral("/thumbnails/large");
}

QString cachedThumbnailPath(const QString& file) {
  const QByteArray digest =
      QCryptographicHash::hash(uriOf(file).toUtf8(), QCryptographicHash::Md5).toHex();
  return thumbnailCacheFolder() + u'/' + QString::fromLatin1(digest) + QStringLiteral(".png");
}

std::optional<QImage> readCachedThumbnail(const ListedFile& file) {
  // The keys through the image's own text: the reader's text() splits a key at its first ':'.
  QImageReader reader(cachedThumbnailPath(file.path), "png");
  const QImage image = reader.read();
  if (image.isNull() || image.text(QStringLiteral("Thumb::URI")) != uriOf(file.path) ||
      image.text(QStringLiteral("Thumb::MTime")) != modifiedSeconds(file)) {
    return std::nullopt;
  }
  const QString size = image.text(QStringLiteral("Thumb::Size"));
  // The size is compared only when the PNG carries one; the URI and time above must be there and
  // match.
  if (!size.isEmpty() && size != QString::number(file.size)) {
    return std::nullopt;
  }
  return image;
}

void writeCachedThumbnail(const ListedFile& file, const QImage& image) {
  const QString folder = thumbnailCacheFolder();
  if (!QDir().mkpath(folder)) {
    return;
  }
  // The cache holds pictures of the user's files: theirs alone.
  QFile::setPermissions(folder,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString target = cachedThumbnailPath(file.path);
  const QString temporary = target + QStringLiteral(".part");
  {
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      return;
    }
    // Narrowed while the file is still empty, before any pixels go in.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The texts go on a copy, which leaves the caller's image as it was.
    QImage keyed = image;
    keyed.setText(QStringLiteral("Thumb::URI"), uriOf(file.path));
    keyed.setText(QStringLiteral("Thumb::MTime"), modifiedSeconds(file));
    keyed.setText(QStringLiteral("Thumb::Size"), QString::number(file.size));
    keyed.setText(QStringLiteral("Software"), QStringLiteral("Corvanta"));
    QImageWriter writer(&out, "png");
    // The least compression: a thumbnail of a few hundred kilobytes is written in a fraction of
    // the time the default takes, which a grid of a thousand pays on the pool.
    writer.setCompression(1);
    if (!writer.write(keyed)) {
      out.close();
      QFile::remove(temporary);
      return;
    }
  }
  // QFile::rename does not replace an existing file, so the old thumbnail goes first. The block
  // above has closed the new one by then.
  QFile::remove(target);
  if (!QFile::rename(temporary, target)) {
    QFile::remove(temporary);
  }
}

ShotRead readShot(const PreviewItem& item, bool headers) {
  const ListedFile& picture = item.pictureFile();
  std::optional<QImage> cached = readCachedThumbnail(picture);
  // A cache hit tells the look that no source is needed; the members are taken either way.
  ShotLook look = lookAtShot(item, headers, !cached);
  ShotRead read{std::move(look.members)};
  if (cached) {
    read.image = std::move(*cached);
    read.cached = true;
    return read;
  }
  const ThumbnailSource& source = look.source;
  switch (source.kind) {
    case ThumbnailSource::Kind::encoded:
      // Left undecoded here: finishThumbnail does that without the card.
      read.encoded = source.bytes;
      break;
    case ThumbnailSource::Kind::wholeImage: {
      QImageReader reader(source.path);
      read.image = decodeScaled(reader);
      break;
    }
    case ThumbnailSource::Kind::clipFrame: {
      const std::optional<media_metadata::ClipFrame> frame =
          media_metadata::clipFrame(source.path, cachedThumbnailSide);
      if (frame) {
        // The QImage only borrows the frame's bytes, four to a pixel; copy() gives it its own
        // before `frame` goes out of scope.
        read.image =
            QImage(reinterpret_cast<const uchar*>(frame->rgb32.constData()), frame->size.width(),
                   frame->size.height(), frame->size.width() * 4, QImage::Format_RGB32)
                .copy();
      }
      break;
    }
    case ThumbnailSource::Kind::none:
      break;
  }
  return read;
}

QImage finishThumbnail(const PreviewItem& item, const ShotRead& read) {
  if (read.cached) {
    return read.image;
  }
  QImage image = read.image;
  if (!read.encoded.isEmpty()) {
    QBuffer buffer;
    buffer.setData(read.encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    image = decodeScaled(reader);
  }
  image = fitted(image);
  // A failed decode is not stored, so the next load tries again.
  if (!image.isNull()) {
    writeCachedThumbnail(item.pictureFile(), image);
  }
  return image;
}

QImage loadThumbnail(const PreviewItem& item) {
  return finishThumbnail(item, readShot(item, false));
}

}  // namespace corvanta::card_preview
