// Shots and days of the preview: which files make one tile, which one leads it, their order, and
// the days' headings' counts.

#include "services/preview/preview_items.h"

#include <gtest/gtest.h>

namespace corvanta::card_preview {
namespace {

// Builds a listed file without touching a disk. The folder part of `relative` matters, since files
// group into one shot only within the same folder, and fields not set here keep their defaults.
ListedFile file(const QString& relative, const QString& taken, qint64 size = 100,
                bool importedBefore = false) {
  ListedFile listed;
  listed.path = "/card/" + relative;
  listed.relative = relative;
  listed.size = size;
  // The text carries no offset, so Qt reads it as local time. A mistyped date gives an invalid
  // QDateTime rather than an error here.
  listed.taken = QDateTime::fromString(taken, Qt::ISODate);
  listed.importedBefore = importedBefore;
  return listed;
}

// Flattens the tiles to nested path lists, so that one comparison checks the grouping, the order
// of the tiles and the order inside each tile.
QList<QStringList> membersOf(const QList<PreviewItem>& items) {
  QList<QStringList> members;
  for (const PreviewItem& item : items) {
    members.append(item.relativePaths());
  }
  return members;
}

TEST(PreviewItems, FilesOfOneShotMakeOneTileLedByTheRawFile) {
  struct Case {
    const char* name;
    QList<ListedFile> files;
    QList<QStringList> members;  // per tile, lead first
    // One entry per expected tile, in the order of `members`; the two lists must have the same
    // length.
    QList<bool> rawPlusJpeg;
  };
  // Within a tile the lead comes first, then the JPEG beside a raw file, then the sidecars by
  // name. In the last case two shots share 08:00:00 and b/IMG_9.JPG precedes c/IMG_7.JPG, so the
  // tie is settled by the relative path, not by the bare file name.
  const Case cases[] = {
      {"raw, JPEG and every sidecar, the JPEG listed first",
       {file("DCIM/100/IMG_1.JPG", "2024-03-07T14:05:09"),
        file("DCIM/100/IMG_1.XMP", "2024-03-07T14:05:09"),
        file("DCIM/100/IMG_1.CR3", "2024-03-07T14:05:09"),
        file("DCIM/100/IMG_1.THM", "2024-03-07T14:05:09"),
        file("DCIM/100/IMG_1.WAV", "2024-03-07T14:05:09")},
       {{"DCIM/100/IMG_1.CR3", "DCIM/100/IMG_1.JPG", "DCIM/100/IMG_1.THM", "DCIM/100/IMG_1.WAV",
         "DCIM/100/IMG_1.XMP"}},
       {true}},
      {"the same name in another folder is another shot",
       {file("DCIM/100/IMG_1.CR3", "2024-03-07T14:05:09"),
        file("DCIM/101/IMG_1.JPG", "2024-03-07T14:05:10")},
       {{"DCIM/100/IMG_1.CR3"}, {"DCIM/101/IMG_1.JPG"}},
       {false, false}},
      {"letter case and a sidecar named after the whole name",
       {file("DCIM/img_2.jpg", "2024-03-07T10:00:00"),
        file("DCIM/IMG_2.NEF", "2024-03-07T10:00:00"),
        file("DCIM/IMG_2.NEF.xmp", "2024-03-07T10:00:00")},
       {{"DCIM/IMG_2.NEF", "DCIM/img_2.jpg", "DCIM/IMG_2.NEF.xmp"}},
       {true}},
      {"a clip leads its thumbnail and low-resolution copy",
       {file("DCIM/GX010001.LRV", "2024-03-07T09:00:00"),
        file("DCIM/GX010001.THM", "2024-03-07T09:00:00"),
        file("DCIM/GX010001.MP4", "2024-03-07T09:00:00")},
       {{"DCIM/GX010001.MP4", "DCIM/GX010001.LRV", "DCIM/GX010001.THM"}},
       {false}},
      {"a sidecar alone is a tile of its own",
       {file("DCIM/IMG_3.XMP", "2024-03-07T09:00:00")},
       {{"DCIM/IMG_3.XMP"}},
       {false}},
      {"capture-time order, then the name",
       {file("b/IMG_9.JPG", "2024-03-08T08:00:00"), file("a/IMG_8.JPG", "2024-03-07T23:59:59"),
        file("c/IMG_7.JPG", "2024-03-08T08:00:00")},
       {{"a/IMG_8.JPG"}, {"b/IMG_9.JPG"}, {"c/IMG_7.JPG"}},
       {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<PreviewItem> items = groupIntoItems(c.files);
    EXPECT_EQ(membersOf(items), c.members);
    // The loop below indexes both lists by `i`, so a wrong tile count has to stop the test here.
    // The expectation above has by then already printed the differing members.
    ASSERT_EQ(items.size(), c.rawPlusJpeg.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].isRawPlusJpeg(), c.rawPlusJpeg[i]) << i;
    }
  }
}

TEST(PreviewItems, AClipShowsItsThumbnailSidecarAndAShotIsImportedOnlyWhenAllItsFilesAre) {
  const QList<PreviewItem> clip = groupIntoItems({file("DCIM/C0001.MP4", "2024-03-07T09:00:00"),
                                                  file("DCIM/C0001.THM", "2024-03-07T09:00:00")});
  ASSERT_EQ(clip.size(), 1);
  EXPECT_TRUE(clip[0].isClip());
  EXPECT_EQ(clip[0].pictureFile().relative, "DCIM/C0001.THM");
  const QList<PreviewItem> photo = groupIntoItems({file("IMG_1.CR3", "2024-03-07T09:00:00")});
  // Comparing addresses shows that a photo without a thumbnail is pictured by its lead itself, not
  // by an equal copy.
  EXPECT_EQ(&photo[0].pictureFile(), &photo[0].lead());

  // One new file is enough to make the whole shot new, while its size still counts every member:
  // 300 + 200 = 500.
  const QList<PreviewItem> half =
      groupIntoItems({file("IMG_1.CR3", "2024-03-07T09:00:00", 300, true),
                      file("IMG_1.JPG", "2024-03-07T09:00:00", 200, false)});
  EXPECT_FALSE(half[0].importedBefore()) << "the JPEG is new";
  EXPECT_EQ(half[0].bytes(), 500);
  const QList<PreviewItem> both =
      groupIntoItems({file("IMG_1.CR3", "2024-03-07T09:00:00", 300, true),
                      file("IMG_1.JPG", "2024-03-07T09:00:00", 200, true)});
  EXPECT_TRUE(both[0].importedBefore());
}

TEST(PreviewItems, DaysCountTheirFilesAndBytes) {
  // The second and third shots are one second apart across midnight, so they fall on different
  // days.
  const QList<PreviewItem> items = groupIntoItems({
      file("IMG_1.CR3", "2024-03-07T14:05:09", 3000),
      file("IMG_1.JPG", "2024-03-07T14:05:09", 1000),
      file("IMG_2.JPG", "2024-03-07T23:59:59", 500),
      file("IMG_3.JPG", "2024-03-08T00:00:00", 700),
  });
  const QList<PreviewDay> days = groupIntoDays(items);
  // After the date come the index of the day's first shot in `items`, then its shots, files and
  // bytes. The 7th starts at 0 with 2 shots in 3 files, 3000 + 1000 + 500 = 4500 bytes; the 8th
  // therefore starts at 2.
  EXPECT_EQ(days, (QList<PreviewDay>{{QDate(2024, 3, 7), 0, 2, 3, 4500},
                                     {QDate(2024, 3, 8), 2, 1, 1, 700}}));
  EXPECT_TRUE(groupIntoDays({}).isEmpty());
}

// Letter case does not matter, and a name with no extension or an unlisted one falls to `other`.
// An LRV counts as a sidecar, which lets the MP4 lead it in the grouping above.
TEST(PreviewItems, KindsByExtension) {
  EXPECT_EQ(mediaKindOf("IMG_1.cr3"), MediaKind::raw);
  EXPECT_EQ(mediaKindOf("IMG_1.DNG"), MediaKind::raw);
  EXPECT_EQ(mediaKindOf("IMG_1.JPEG"), MediaKind::photo);
  EXPECT_EQ(mediaKindOf("IMG_1.HEIC"), MediaKind::photo);
  EXPECT_EQ(mediaKindOf("C0001.MOV"), MediaKind::clip);
  EXPECT_EQ(mediaKindOf("C0001.lrv"), MediaKind::sidecar);
  EXPECT_EQ(mediaKindOf("README"), MediaKind::other);
  EXPECT_EQ(mediaKindOf("notes.txt"), MediaKind::other);
}

}  // namespace
}  // namespace corvanta::card_preview
