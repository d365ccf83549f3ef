#pragma once

#include "models/transfer_job.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// The capture dates that name the date folders of a job whose dates come from when its photos and
// clips were taken: photos by their EXIF, clips by their movie header, and companions (thumbnails,
// sidecars, proxies: ".THM", ".XMP", ".LRV" ...) by the photo or clip of the same name in the same
// folder. A file without one keeps its file time.
namespace corvanta::capture_dates {

enum class MediaKind { photo, video, companion, other };

// By the extension, in any letter case.
MediaKind mediaKind(const QString& path);

// Whether the job's date folders come from capture dates.
bool isUsedBy(const TransferJob& job);

// What pairs a companion with its photo or clip: the folder and the name without its extension, in
// lower case. A companion named after its photo's whole name ("IMG_1.CR3.xmp") pairs with it too.
QString pairingKey(const QString& path);

// The photos and clips of a source by their pairing keys: those the listing found, whether or not
// they pass the job's filters, so that a companion finds its partner either way.
using MediaByKey = QHash<QString, QStringList>;
void addListed(MediaByKey& media, const QString& file);

// The files whose headers give the dates of `files`: their photos and clips, and the partners of
// their companions; each once, in order.
QStringList filesToRead(const QStringList& files, const MediaByKey& media);

// The dates of `files` from the dates read of `filesToRead`: a photo or clip its own, a companion
// the first of its partners that has one. Files with none are left out.
QHash<QString, QDate> datesOf(const QStringList& files, const MediaByKey& media,
                              const QHash<QString, QDate>& read);

// The capture date in a photo's or clip's header, in local time; invalid for other files and when
// the header has none (blocking: run it on the I/O pool).
QDate readCaptureDate(const QString& path);
// The same with its time of day; invalid when not known.
QDateTime readCaptureTime(const QString& path);

}  // namespace corvanta::capture_dates
