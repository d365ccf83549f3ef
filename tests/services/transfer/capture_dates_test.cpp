/*
 * Checks how files on a card are sorted into photos, videos, companions and others, and how a
 * companion gets its capture date from the photo or clip beside it. Every listed file is first
 * added to a map by pairing key. That map and the files to copy then give the paths whose dates
 * must be read, and the dates read give each copied file its own. The paths are plain strings, and
 * the read dates are supplied by hand.
 */
#include "services/transfer/capture_dates.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using capture_dates::MediaKind;

TEST(CaptureDates, KindsByExtensionAndTheKeyThatPairsACompanion) {
  // The key is the whole path in lower case without its extension, so IMG_0001.JPG and
  // img_0001.cr3 meet under one key while the folder still keeps equal names apart.
  const struct {
    const char* file;
    MediaKind kind;
    const char* key;
  } cases[] = {
      {"/card/DCIM/100/IMG_0001.JPG", MediaKind::photo, "/card/dcim/100/img_0001"},
      {"/card/DCIM/100/img_0001.cr3", MediaKind::photo, "/card/dcim/100/img_0001"},
      {"/card/DCIM/100/IMG_0001.HEIC", MediaKind::photo, "/card/dcim/100/img_0001"},
      {"/card/DCIM/100/MVI_0002.MP4", MediaKind::video, "/card/dcim/100/mvi_0002"},
      {"/card/DCIM/100/MVI_0002.mov", MediaKind::video, "/card/dcim/100/mvi_0002"},
      {"/card/DCIM/100/MVI_0002.THM", MediaKind::companion, "/card/dcim/100/mvi_0002"},
      {"/card/DCIM/100/GL010003.LRV", MediaKind::companion, "/card/dcim/100/gl010003"},
      {"/card/DCIM/100/IMG_0001.xmp", MediaKind::companion, "/card/dcim/100/img_0001"},
      // A sidecar named after the photo's whole name pairs with that photo.
      {"/card/DCIM/100/IMG_0001.CR3.xmp", MediaKind::companion, "/card/dcim/100/img_0001"},
      {"/card/DCIM/100/notes.txt", MediaKind::other, "/card/dcim/100/notes"},
      {"/card/DCIM/100/README", MediaKind::other, "/card/dcim/100/readme"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capture_dates::mediaKind(QString::fromUtf8(c.file)), c.kind) << c.file;
    EXPECT_EQ(capture_dates::pairingKey(QString::fromUtf8(c.file)), QString::fromUtf8(c.key))
        << c.file;
  }
}

TEST(CaptureDates, ACompanionTakesItsPartnersDateAndOnlyPhotosAndClipsAreRead) {
  const QString photo = "/card/100/IMG_1.JPG";
  const QString raw = "/card/100/IMG_1.CR3";  // left out by the job's filters, yet a partner
  const QString sidecar = "/card/100/IMG_1.XMP";
  const QString clip = "/card/100/MVI_2.MP4";
  const QString thumbnail = "/card/100/MVI_2.THM";
  const QString orphan = "/card/100/MVI_3.THM";
  // Its key begins with /card/101, so the clip's date in folder 100 must not reach it.
  const QString elsewhere = "/card/101/MVI_2.THM";  // same name, another folder
  const QString undated = "/card/100/MVI_4.MP4";
  const QString undatedThumbnail = "/card/100/MVI_4.THM";
  const QString text = "/card/100/notes.txt";
  // Partners listed the other way round: the dated raw file first, then an undated photo.
  const QString datedRaw = "/card/100/IMG_5.CR3";
  const QString undatedPhoto = "/card/100/IMG_5.JPG";
  const QString datedFirstSidecar = "/card/100/IMG_5.XMP";
  const QStringList files{sidecar,          photo,     clip,         thumbnail,
                          orphan,           elsewhere, undated,      text,
                          undatedThumbnail, datedRaw,  undatedPhoto, datedFirstSidecar};
  capture_dates::MediaByKey media;
  // Unlike `files`, this listing holds the raw file: partners are sought among all that was
  // listed, not just what is copied.
  for (const QString& file :
       QStringList{sidecar, photo, raw, clip, thumbnail, orphan, elsewhere, undated,
                   undatedThumbnail, text, datedRaw, undatedPhoto, datedFirstSidecar}) {
    capture_dates::addListed(media, file);
  }
  // List equality also checks order and repeats: the sidecar, first in `files`, brings in both
  // partners, and the photo is not named again at its own turn.
  EXPECT_EQ(capture_dates::filesToRead(files, media),
            (QStringList{photo, raw, clip, undated, datedRaw, undatedPhoto}));

  // The photo has no date of its own to give: the sidecar takes the raw file's, whichever of the
  // two was listed first.
  const QHash<QString, QDate> read{
      {raw, QDate(2021, 6, 15)}, {clip, QDate(2019, 8, 1)}, {datedRaw, QDate(2022, 2, 2)}};
  // The raw file is absent because it is not copied, although its date was read. Files left
  // without a date have no entry at all, rather than an invalid date.
  const QHash<QString, QDate> expected{{sidecar, QDate(2021, 6, 15)},
                                       {clip, QDate(2019, 8, 1)},
                                       {thumbnail, QDate(2019, 8, 1)},
                                       {datedRaw, QDate(2022, 2, 2)},
                                       {datedFirstSidecar, QDate(2022, 2, 2)}};
  EXPECT_EQ(capture_dates::datesOf(files, media, read), expected);
}

}  // namespace
}  // namespace corvanta
