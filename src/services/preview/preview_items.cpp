/*
 * Groups the files of a listing into shots, and the shots into days. Files that share a folder and
 * a stem become one item, whose members are then sorted so that the most telling kind comes first.
 * The item's methods rely on that order when they choose a name, a time or a picture. Grouping
 * into days expects the time order that grouping into items produces, so the two run in that
 * sequence.
 */
#include "services/preview/preview_items.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace corvanta::card_preview {

namespace {

// The order in which a shot's files lead it: lower first.
int leadRank(MediaKind kind) {
  switch (kind) {
    case MediaKind::raw:
      return 0;
    case MediaKind::photo:
      return 1;
    case MediaKind::clip:
      return 2;
    case MediaKind::other:
      return 3;
    // Sidecars rank last, so one comes first only in a shot that has nothing else.
    case MediaKind::sidecar:
      return 4;
  }
  return 4;
}

QString fileNameOf(const QString& relative) {
  return relative.mid(relative.lastIndexOf(u'/') + 1);
}

// The path without its last extension (a name that is only an extension keeps it).
QString withoutExtension(const QString& relative) {
  const qsizetype slash = relative.lastIndexOf(u'/');
  const qsizetype dot = relative.lastIndexOf(u'.');
  // In "A/.xmp" the slash is at 1 and the dot at 2, so the name stays whole; a dot in a folder's
  // name lies before the slash and is not cut at either.
  return dot > slash + 1 ? relative.left(dot) : relative;
}

// The folder and the name before the extension, in lower case: what a shot's files share. A
// sidecar named after its photo's whole name ("IMG_0001.CR3.xmp") belongs to that photo too.
QString shotKey(const QString& relative) {
  QString stem = withoutExtension(relative);
  if (mediaKindOf(relative) == MediaKind::sidecar) {
    // "A/IMG_1.CR3.xmp" is cut to "A/IMG_1.CR3", then to "A/IMG_1", the key its photo has. For
    // "A/IMG_1.xmp" the second cut finds no dot and changes nothing.
    stem = withoutExtension(stem);
  }
  return stem.toLower();
}

}  // namespace

MediaKind mediaKindOf(const QString& fileName) {
  static const QHash<QString, MediaKind> kinds{
      {"cr2", MediaKind::raw},     {"cr3", MediaKind::raw},     {"nef", MediaKind::raw},
      {"arw", MediaKind::raw},     {"dng", MediaKind::raw},     {"raf", MediaKind::raw},
      {"rw2", MediaKind::raw},     {"orf", MediaKind::raw},     {"pef", MediaKind::raw},
      {"srw", MediaKind::raw},     {"jpg", MediaKind::photo},   {"jpeg", MediaKind::photo},
      {"heic", MediaKind::photo},  {"heif", MediaKind::photo},  {"png", MediaKind::photo},
      {"tif", MediaKind::photo},   {"tiff", MediaKind::photo},  {"mp4", MediaKind::clip},
      {"mov", MediaKind::clip},    {"m4v", MediaKind::clip},    {"mts", MediaKind::clip},
      {"avi", MediaKind::clip},    {"xmp", MediaKind::sidecar}, {"thm", MediaKind::sidecar},
      {"wav", MediaKind::sidecar}, {"lrv", MediaKind::sidecar}};
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0) {
    return MediaKind::other;
  }
  // A relative path works too: for "100.JPG/README" the text after the dot is "jpg/readme", which
  // is not in the table and gives `other`.
  return kinds.value(fileName.mid(dot + 1).toLower(), MediaKind::other);
}

QString PreviewItem::name() const {
  return fileNameOf(lead().relative);
}

const QDateTime& PreviewItem::taken() const {
  // The first member with a header time wins, so a raw file whose header gave none takes the time
  // of its JPEG. The returned reference lives only as long as the item's members.
  for (const ListedFile& file : members) {
    if (file.takenFromHeader) {
      return file.taken;
    }
  }
  return lead().taken;
}

qint64 PreviewItem::bytes() const {
  qint64 sum = 0;
  for (const ListedFile& file : members) {
    sum += file.size;
  }
  return sum;
}

bool PreviewItem::importedBefore() const {
  // One file not yet imported is enough to make the whole shot count as new.
  return std::all_of(members.cbegin(), members.cend(),
                     [](const ListedFile& file) { return file.importedBefore; });
}

bool PreviewItem::isRawPlusJpeg() const {
  bool raw = false;
  bool photo = false;
  for (const ListedFile& file : members) {
    const MediaKind kind = mediaKindOf(fileNameOf(file.relative));
    raw = raw || kind == MediaKind::raw;
    // Every extension listed as a photo counts here, HEIC and TIFF included.
    photo = photo || kind == MediaKind::photo;
  }
  return raw && photo;
}

QStringList PreviewItem::relativePaths() const {
  QStringList paths;
  for (const ListedFile& file : members) {
    paths.append(file.relative);
  }
  return paths;
}

const ListedFile& PreviewItem::pictureFile() const {
  if (isClip()) {
    for (const ListedFile& file : members) {
      // A clip is pictured by the .thm file of its own shot when there is one, in either letter
      // case.
      if (file.relative.endsWith(QStringLiteral(".thm"), Qt::CaseInsensitive)) {
        return file;
      }
    }
  }
  return lead();
}

QList<PreviewItem> groupIntoItems(const QList<ListedFile>& files) {
  QHash<QString, qsizetype> byShot;
  QList<PreviewItem> items;
  for (const ListedFile& file : files) {
    const QString key = shotKey(file.relative);
    const auto found = byShot.constFind(key);
    if (found == byShot.cend()) {
      // The map holds positions, not pointers, because appending may move the items; positions
      // stay valid while the list only grows.
      byShot.insert(key, items.size());
      items.append(PreviewItem{{file}});
    } else {
      items[*found].members.append(file);
    }
  }
  // Members are sorted before the keys are made, since an item's time depends on their order.
  for (PreviewItem& item : items) {
    std::sort(item.members.begin(), item.members.end(),
              [](const ListedFile& a, const ListedFile& b) {
                const int rankA = leadRank(mediaKindOf(fileNameOf(a.relative)));
                const int rankB = leadRank(mediaKindOf(fileNameOf(b.relative)));
                return rankA != rankB ? rankA < rankB : a.relative < b.relative;
              });
  }
  // Sorted on keys made once: comparing two local times converts both each time.
  struct Key {
    qint64 takenMs;
    qsizetype item;
  };
  std::vector<Key> keys;
  keys.reserve(size_t(items.size()));
  for (qsizetype i = 0; i < items.size(); ++i) {
    keys.push_back({items[i].taken().toMSecsSinceEpoch(), i});
  }
  std::sort(keys.begin(), keys.end(), [&items](const Key& a, const Key& b) {
    if (a.takenMs != b.takenMs) {
      return a.takenMs < b.takenMs;
    }
    // Shots of the same moment are ordered by path, so the result does not depend on the order of
    // listing.
    return items[a.item].lead().relative < items[b.item].lead().relative;
  });
  QList<PreviewItem> sorted;
  sorted.reserve(items.size());
  for (const Key& key : keys) {
    // Moving has to wait until the sort is over, as its comparison reads the items. Each position
    // occurs in one key, so nothing is moved twice.
    sorted.append(std::move(items[key.item]));
  }
  return sorted;
}

QList<PreviewDay> groupIntoDays(const QList<PreviewItem>& items) {
  QList<PreviewDay> days;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QDate date = items[i].taken().date();
    // Only the last day is compared, so items out of time order would open the same date twice.
    // Two shots on 1 May and one on 2 May give days starting at positions 0 and 2, with counts 2
    // and 1.
    if (days.isEmpty() || days.last().date != date) {
      days.append(PreviewDay{date, i, 0, 0, 0});
    }
    // Taken after the append, which may move the list's elements.
    PreviewDay& day = days.last();
    ++day.count;
    day.files += items[i].members.size();
    day.bytes += items[i].bytes();
  }
  return days;
}

}  // namespace corvanta::card_preview
