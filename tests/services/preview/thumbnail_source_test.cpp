// Where a shot's thumbnail comes from and what a first look at it reads: the previews that raw
// files embed (in small files of each raw format that exiv2 writes or that are written byte by
// byte here), the pair's choice between a raw file's preview and its JPEG's, a clip's
// low-resolution copy, and the capture time read in the same opening.

#include "services/preview/thumbnail_source.h"

#include "services/preview/card_listing.h"

#include "support/files.h"
#include "support/media_files.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

namespace corvanta::card_preview {
namespace {

using test::littleEndian;

QByteArray flatJpeg(QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "JPEG", 85));
  return bytes;
}

// `jpeg` with a capture time, as exiv2 writes it.
QByteArray withCaptureTime(const QByteArray& jpeg, const char* taken) {
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()),
                                         static_cast<long>(jpeg.size()));
  Exiv2::ExifData exif;
  exif["Exif.Photo.DateTimeOriginal"] = taken;
  image->setExifData(exif);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf written = io.read(static_cast<long>(io.size()));
  return QByteArray(reinterpret_cast<const char*>(written.pData_), written.size_);
}

// A Panasonic RW2: its raw directory holds the embedded JPEG (tag 0x2e).
QByteArray rw2With(const QByteArray& jpeg) {
  const QByteArray header = QByteArray("IIU\0", 4) + littleEndian(24, 4) + QByteArray(16, '\0');
  return header + test::tiffDirectory(header.size(), {{0x0002, 3, 1, littleEndian(4000, 2)},
                                                      {0x0003, 3, 1, littleEndian(3000, 2)},
                                                      {0x002e, 7, quint32(jpeg.size()), jpeg}});
}

class ThumbnailSourceTest : public ::testing::Test {
protected:
  PreviewItem shotOf(const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) {
      paths.append(m_dir.filePath(name));
    }
    const QList<PreviewItem> items = groupIntoItems(describeFiles(m_dir.path(), paths));
    EXPECT_EQ(items.size(), 1);
    return items.value(0);
  }

  // The picture of the source, decoded.
  static QImage pictureOf(const ThumbnailSource& source) {
    return source.kind == ThumbnailSource::Kind::encoded ? QImage::fromData(source.bytes)
                                                         : QImage();
  }

  QTemporaryDir m_dir;
};

TEST_F(ThumbnailSourceTest, ARawFilesEmbeddedPreviewIsItsThumbnailAndItsHeaderItsTime) {
  const QColor orange(200, 80, 40);  // the colour of withExifThumbnail's thumbnail
  const QByteArray tiff = test::tiffWithDates({"2021:06:15 23:30:00", {}, {}});
  const QByteArray cr2 =
      test::tiffWithDates({"2021:06:15 23:30:00", {}, {}},
                          QByteArray("II*\0\x10\0\0\0", 8) + QByteArray("CR\x02\0\0\0\0\0", 8));
  const QByteArray embedded =
      withCaptureTime(flatJpeg(QSize(320, 240), orange), "2024:03:07 14:05:09");
  const struct {
    const char* name;
    QByteArray bytes;
    QSize preview;
  } formats[] = {
      // TIFF-based, their thumbnail directory written by exiv2.
      {"IMG_0001.DNG", test::withExifThumbnail(tiff, QSize(240, 160)), QSize(240, 160)},
      {"IMG_0002.NEF", test::withExifThumbnail(tiff, QSize(240, 160)), QSize(240, 160)},
      {"IMG_0003.ARW", test::withExifThumbnail(tiff, QSize(240, 160)), QSize(240, 160)},
      {"IMG_0004.CR2", test::withExifThumbnail(cr2, QSize(240, 160)), QSize(240, 160)},
      // A JPEG inside, which the RW2's raw directory holds.
      {"IMG_0005.RW2", rw2With(embedded), QSize(320, 240)},
  };
  for (const auto& format : formats) {
    test::writeFile(m_dir.filePath(format.name), format.bytes);
    const PreviewItem shot = shotOf({format.name});
    const ShotLook look = lookAtShot(shot, true, true);
    const QImage picture = pictureOf(look.source);
    EXPECT_EQ(picture.size(), format.preview) << format.name;
    if (!picture.isNull()) {
      const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
      EXPECT_NEAR(centre.red(), orange.red(), 12) << format.name;
      EXPECT_NEAR(centre.green(), orange.green(), 12) << format.name;
    }
    ASSERT_EQ(look.members.size(), 1);
    EXPECT_TRUE(look.members[0].takenFromHeader) << format.name;
    EXPECT_EQ(look.members[0].taken, QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9))) << format.name;
    // The same picture when only the picture is asked for.
    EXPECT_EQ(pictureOf(lookAtShot(shot, false, true).source).size(), format.preview)
        << format.name;
  }
}

TEST_F(ThumbnailSourceTest, APairShowsTheRawPreviewElseItsJpegsAndAClipItsLowResolutionCopy) {
  const QByteArray tiff = test::tiffWithDates({"2021:06:15 23:30:00", {}, {}});
  test::writeFile(m_dir.filePath("IMG_0001.NEF"), test::withExifThumbnail(tiff, QSize(240, 160)));
  test::writeFile(m_dir.filePath("IMG_0001.JPG"),
                  test::withExifThumbnail(test::noiseJpeg(QSize(600, 400)), QSize(180, 120)));
  EXPECT_EQ(pictureOf(thumbnailSourceFor(shotOf({"IMG_0001.NEF", "IMG_0001.JPG"}))).size(),
            QSize(240, 160));
  // A raw file without a preview: the JPEG's; the raw file's time still comes first.
  test::writeFile(m_dir.filePath("IMG_0002.NEF"), tiff);
  test::writeFile(m_dir.filePath("IMG_0002.JPG"),
                  test::withExifThumbnail(test::noiseJpeg(QSize(600, 400)), QSize(180, 120)));
  const PreviewItem pair = shotOf({"IMG_0002.NEF", "IMG_0002.JPG"});
  const ShotLook look = lookAtShot(pair, true, true);
  EXPECT_EQ(pictureOf(look.source).size(), QSize(180, 120));
  PreviewItem described = pair;
  described.members = look.members;
  EXPECT_EQ(described.taken(), QDateTime(QDate(2021, 6, 15), QTime(23, 30)));

  // A clip: its .THM first, else a frame of its .LRV, else of itself.
  test::writeFile(m_dir.filePath("C0001.MP4"), test::movieFile(0));
  test::writeFile(m_dir.filePath("C0001.LRV"), test::movieFile(0));
  const ThumbnailSource copy = thumbnailSourceFor(shotOf({"C0001.MP4", "C0001.LRV"}));
  EXPECT_EQ(copy.kind, ThumbnailSource::Kind::clipFrame);
  EXPECT_EQ(copy.path, m_dir.filePath("C0001.LRV"));
  test::writeFile(m_dir.filePath("C0001.THM"), flatJpeg(QSize(160, 120), Qt::green));
  EXPECT_EQ(thumbnailSourceFor(shotOf({"C0001.MP4", "C0001.LRV", "C0001.THM"})).kind,
            ThumbnailSource::Kind::encoded);
  test::writeFile(m_dir.filePath("C0002.MP4"), test::movieFile(0));
  EXPECT_EQ(thumbnailSourceFor(shotOf({"C0002.MP4"})).path, m_dir.filePath("C0002.MP4"));
}

}  // namespace
}  // namespace corvanta::card_preview
