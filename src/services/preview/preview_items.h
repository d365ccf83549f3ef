#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the files of a card look like before an import: one item per shot (a raw file, its JPEG
// and their sidecars together), in capture-time order, under one heading per day. Values and
// decisions only; the listing that fills them is card_listing.h.
namespace corvanta::card_preview {

enum class MediaKind { raw, photo, clip, sidecar, other };

// The kind a file's extension tells, any letter case: raw (.CR2, .CR3, .NEF, .ARW, .DNG, .RAF,
// .RW2, .ORF, .PEF, .SRW), photo (.JPG, .JPEG, .HEIC, .HEIF, .PNG, .TIF, .TIFF), clip (.MP4,
// .MOV, .M4V, .MTS, .AVI), sidecar (.XMP, .THM, .WAV, .LRV), else other.
MediaKind mediaKindOf(const QString& fileName);

// One file of the card as the preview lists it.
struct ListedFile {
  QString path;      // as the listing found it, under the source
  QString relative;  // to the source, "/" between folders
  qint64 size = 0;
  qint64 modifiedUs = 0;
  QDateTime taken;  // the capture time (camera's local time), else the file's time, local
  bool takenFromHeader = false;        // `taken` is the capture time the file's header holds
  bool importedBefore = false;         // the import history holds it for this card
  std::optional<qint64> durationMs{};  // how long a clip plays, when its header says

  bool operator==(const ListedFile&) const = default;
};

// One tile: the files of one shot, the one that names it first.
struct PreviewItem {
  QList<ListedFile> members;  // never empty; the lead first, then the others by name

  const ListedFile& lead() const { return members.first(); }
  QString name() const;  // the lead's file name
  // When the shot was taken: the first capture time its files hold (a raw file that exiv2 cannot
  // read takes its JPEG's), else the lead's file time.
  const QDateTime& taken() const;
  qint64 bytes() const;
  // Imported before when the history holds every file of the shot.
  bool importedBefore() const;
  // A raw file and a JPEG (or HEIF) of the same shot.
  bool isRawPlusJpeg() const;
  bool isClip() const { return mediaKindOf(name()) == MediaKind::clip; }
  QStringList relativePaths() const;
  // The member whose embedded preview or own pixels show the shot: the lead, or for a clip its
  // .THM sidecar when it has one.
  const ListedFile& pictureFile() const;
};

// One day's heading over the items `first` to `first + count - 1`.
struct PreviewDay {
  QDate date;
  qsizetype first = 0;
  qsizetype count = 0;
  qint64 files = 0;
  qint64 bytes = 0;

  bool operator==(const PreviewDay&) const = default;
};

// The shots of the files: files in one folder with the same name before the extension (any letter
// case) are one shot, led by the raw file, else the photo, the clip, any other file, a sidecar.
// Sorted by capture time, then by relative path of the lead.
QList<PreviewItem> groupIntoItems(const QList<ListedFile>& files);

// The days of sorted items, in their order.
QList<PreviewDay> groupIntoDays(const QList<PreviewItem>& items);

}  // namespace corvanta::card_preview
