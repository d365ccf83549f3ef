/*
 * Finds the capture date of each file of a transfer, lending companions the date of the photo or
 * clip they belong to. Listed media are first collected by pairing key with `addListed`;
 * `filesToRead` then names the headers to read, and `datesOf` spreads the dates read over the
 * files. Both need the same complete map, and the dates must be keyed by the very paths it holds.
 */
#include "services/transfer/capture_dates.h"

#include "platform/media_metadata/media_metadata.h"
#include "platform/paths.h"

#include <QSet>

namespace corvanta::capture_dates {

namespace {

// Lower case, without the dot.
MediaKind kindOfExtension(const QString& extension) {
  static const QSet<QString> photos{
      QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("heif"),
      QStringLiteral("hif"), QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("dng"),
      QStringLiteral("cr2"), QStringLiteral("cr3"),  QStringLiteral("nef"),  QStringLiteral("nrw"),
      QStringLiteral("arw"), QStringLiteral("sr2"),  QStringLiteral("orf"),  QStringLiteral("rw2"),
      QStringLiteral("pef"), QStringLiteral("raf"),  QStringLiteral("srw")};
  static const QSet<QString> videos{QStringLiteral("mp4"), QStringLiteral("mov"),
                                    QStringLiteral("m4v"), QStringLiteral("3gp")};
  // Thumbnails, edit sidecars, low-resolution proxies and a drone's flight subtitles.
  static const QSet<QString> companions{QStringLiteral("thm"), QStringLiteral("xmp"),
                                        QStringLiteral("lrv"), QStringLiteral("aae"),
                                        QStringLiteral("srt")};
  if (photos.contains(extension)) {
    return MediaKind::photo;
  }
  if (videos.contains(extension)) {
    return MediaKind::video;
  }
  return companions.contains(extension) ? MediaKind::companion : MediaKind::other;
}

bool isPhotoOrVideo(MediaKind kind) {
  return kind == MediaKind::photo || kind == MediaKind::video;
}

}  // namespace

MediaKind mediaKind(const QString& path) {
  // `mid(1)` drops the dot. A name without an extension gives an empty text, which is in none of
  // the sets, so its kind is other.
  return kindOfExtension(extension(path).mid(1).toLower());
}

bool isUsedBy(const TransferJob& job) {
  return job.request.sortMode == SortMode::byDate &&
         job.request.dateSource == DateSource::captureTime;
}

QString pairingKey(const QString& path) {
  QString name = basenameWithoutExt(path);
  // Only a companion loses a second extension: "DCIM/IMG_1.CR3.xmp" becomes "IMG_1.CR3", whose own
  // extension is a photo's, then "IMG_1", giving the key "dcim/img_1" that "DCIM/IMG_1.CR3" has
  // too.
  if (mediaKind(path) == MediaKind::companion && isPhotoOrVideo(mediaKind(name))) {
    name = basenameWithoutExt(name);
  }
  return joinPath(dirname(path), name).toLower();
}

void addListed(MediaByKey& media, const QString& file) {
  if (isPhotoOrVideo(mediaKind(file))) {
    media[pairingKey(file)].append(file);
  }
}

QStringList filesToRead(const QStringList& files, const MediaByKey& media) {
  QStringList wanted;
  QSet<QString> seen;
  const auto want = [&](const QString& file) {
    if (!seen.contains(file)) {
      seen.insert(file);
      wanted.append(file);
    }
  };
  for (const QString& file : files) {
    const MediaKind kind = mediaKind(file);
    if (isPhotoOrVideo(kind)) {
      want(file);
    } else if (kind == MediaKind::companion) {
      // A key can hold several partners, such as a raw file and its JPEG, and all are read because
      // the first may have no date. They are wanted even when `files` lacks them.
      for (const QString& partner : media.value(pairingKey(file))) {
        want(partner);
      }
    }
  }
  return wanted;
}

QHash<QString, QDate> datesOf(const QStringList& files, const MediaByKey& media,
                              const QHash<QString, QDate>& read) {
  QHash<QString, QDate> dates;
  for (const QString& file : files) {
    QDate date;
    const MediaKind kind = mediaKind(file);
    if (isPhotoOrVideo(kind)) {
      date = read.value(file);
    } else if (kind == MediaKind::companion) {
      for (const QString& partner : media.value(pairingKey(file))) {
        // A partner whose date was not read gives an invalid date here, so the search goes on to
        // the next in listing order.
        date = read.value(partner);
        if (date.isValid()) {
          break;
        }
      }
    }
    if (date.isValid()) {
      dates.insert(file, date);
    }
  }
  return dates;
}

QDate readCaptureDate(const QString& path) {
  // An unknown time is an invalid QDateTime, whose date is invalid as well.
  return readCaptureTime(path).date();
}

QDateTime readCaptureTime(const QString& path) {
  std::optional<QDateTime> taken;
  switch (mediaKind(path)) {
    case MediaKind::photo:
      taken = media_metadata::photoCaptureTime(path);
      break;
    case MediaKind::video:
      taken = media_metadata::movieCreationTime(path);
      break;
    case MediaKind::companion:
    // Companions are not paired here: their own path gives no time, and only `datesOf` lends them
    // a partner's date.
    case MediaKind::other:
      break;
  }
  return taken.value_or(QDateTime());
}

}  // namespace corvanta::capture_dates
