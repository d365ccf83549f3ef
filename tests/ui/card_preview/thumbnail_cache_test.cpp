// Thumbnails of the preview grid: a photo's embedded preview read without the image (the bytes
// this process reads are counted), the shared cache's file and its keys, and the placeholders.

#include "ui/card_preview/thumbnail_cache.h"

#include "services/preview/card_listing.h"

#include "support/avi_clip.h"
#include "support/files.h"
#include "support/media_files.h"

#include <QCryptographicHash>
#include <QImageReader>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace corvanta::card_preview {
namespace {

using test::writeFile;

// Every byte this process has read through the system ("rchar"), or -1 where it is not kept.
qint64 bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  qint64 value = -1;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return -1;
}

// Whether this process has loaded a shared library whose path holds `name`.
bool libraryLoaded(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) {
      return true;
    }
  }
  return false;
}

class ThumbnailTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    if (bytesReadSoFar() < 0) {
      GTEST_SKIP() << "this system does not count the bytes a process reads";
    }
  }

  PreviewItem shotOf(const QStringList& names) {
    const QStringList paths = [&] {
      QStringList list;
      for (const QString& name : names) {
        list.append(m_dir.filePath("card/" + name));
      }
      return list;
    }();
    const QList<PreviewItem> items = groupIntoItems(describeFiles(m_dir.filePath("card"), paths));
    EXPECT_EQ(items.size(), 1);
    return items.value(0);
  }

  QTemporaryDir m_dir;
};

TEST_F(ThumbnailTest, APhotosEmbeddedPreviewIsReadWithoutItsImageAndKeptInTheSharedCache) {
  // A camera-sized photo of several megabytes whose EXIF holds a 240 × 160 thumbnail.
  const QByteArray photo =
      test::withExifThumbnail(test::noiseJpeg(QSize(2400, 1600)), QSize(240, 160));
  ASSERT_GT(photo.size(), 2'000'000);
  writeFile(m_dir.filePath("card/IMG_0001.JPG"), photo);
  const PreviewItem shot = shotOf({"IMG_0001.JPG"});

  const qint64 before = bytesReadSoFar();
  const QImage image = loadThumbnail(shot);
  const qint64 read = bytesReadSoFar() - before;
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(240, 160)) << "the preview, not the image scaled";
  EXPECT_LT(read, 64 * 1024) << "bytes read for one thumbnail, of a " << photo.size()
                             << "-byte photo";

  // In the freedesktop.org layout: large/<MD5 of the file's URI>.png, with the file's keys.
  const QString uri = QString::fromLatin1(QUrl::fromLocalFile(shot.lead().path).toEncoded());
  const QString expected =
      qEnvironmentVariable("XDG_CACHE_HOME") + "/thumbnails/large/" +
      QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex()) +
      ".png";
  EXPECT_EQ(cachedThumbnailPath(shot.lead().path), expected);
  const QImage cached(expected);
  ASSERT_FALSE(cached.isNull()) << qPrintable(expected);
  EXPECT_EQ(cached.text("Thumb::URI"), uri);
  EXPECT_EQ(cached.text("Thumb::MTime"), QString::number(shot.lead().modifiedUs / 1'000'000));
  EXPECT_EQ(cached.text("Thumb::Size"), QString::number(photo.size()));
  EXPECT_EQ(QFileInfo(expected).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());

  // Opened again: from the cache, even with the card gone; not for a file changed since.
  ASSERT_TRUE(QFile::remove(shot.lead().path));
  EXPECT_EQ(loadThumbnail(shot).size(), QSize(240, 160));
  ListedFile changed = shot.lead();
  changed.modifiedUs += 2'000'000;
  EXPECT_FALSE(readCachedThumbnail(changed).has_value());
  changed = shot.lead();
  changed.size += 1;
  EXPECT_FALSE(readCachedThumbnail(changed).has_value());
}

TEST_F(ThumbnailTest, APhotoWithoutAPreviewIsDecodedScaledAndOthersGetAPlaceholder) {
  writeFile(m_dir.filePath("card/PLAIN.JPG"), test::noiseJpeg(QSize(1200, 800), 2));
  const QImage decoded = loadThumbnail(shotOf({"PLAIN.JPG"}));
  EXPECT_EQ(decoded.size(), QSize(1200, 800).scaled(256, 256, Qt::KeepAspectRatio));

  writeFile(m_dir.filePath("card/IMG_0002.CR3"), QByteArray(40'000, '\x11'));  // no preview
  EXPECT_TRUE(loadThumbnail(shotOf({"IMG_0002.CR3"})).isNull());

  // A clip shows its .THM sidecar; without one, its tile draws a placeholder.
  writeFile(m_dir.filePath("card/C0001.MP4"), test::movieFile(1));
  writeFile(m_dir.filePath("card/C0001.THM"), test::noiseJpeg(QSize(160, 120), 3));
  EXPECT_EQ(loadThumbnail(shotOf({"C0001.MP4", "C0001.THM"})).size(), QSize(160, 120));
  writeFile(m_dir.filePath("card/C0002.MP4"), test::movieFile(1));
  EXPECT_TRUE(loadThumbnail(shotOf({"C0002.MP4"})).isNull());
}

TEST_F(ThumbnailTest, AClipWithoutASidecarShowsItsFrameATenthInAndADamagedOneItsPlaceholder) {
#ifndef CORVANTA_VIDEO_MODULE
  GTEST_SKIP() << "this build has no video module (FFmpeg's libraries were not found)";
#endif
  // One second at 10 frames a second: the frame a tenth in is the second one, the only green one.
  QList<QImage> frames;
  for (int i = 0; i < 10; ++i) {
    QImage frame(320, 240, QImage::Format_RGB32);
    frame.fill(i == 0 ? Qt::red : i == 1 ? Qt::green : Qt::blue);
    frames.append(frame);
  }
  const QByteArray clip = test::mjpegAvi(frames, 10);
  writeFile(m_dir.filePath("card/C0001.AVI"), clip);

  // Listing clips and thumbnailing photos leave FFmpeg unloaded (unless an earlier test in this
  // process loaded it); the first clip's frame loads it.
  const bool loadedBefore = libraryLoaded("corvanta-video");
  const PreviewItem shot = shotOf({"C0001.AVI"});
  writeFile(m_dir.filePath("card/PLAIN.JPG"), test::noiseJpeg(QSize(300, 200), 4));
  EXPECT_FALSE(loadThumbnail(shotOf({"PLAIN.JPG"})).isNull());
  if (!loadedBefore) {
    EXPECT_FALSE(libraryLoaded("corvanta-video")) << "loaded before any clip was thumbnailed";
    EXPECT_FALSE(libraryLoaded("libavcodec"));
  }
  const QImage image = loadThumbnail(shot);
  ASSERT_FALSE(image.isNull()) << "the placeholder, not the clip's frame";
  EXPECT_TRUE(libraryLoaded("corvanta-video"));
  EXPECT_EQ(image.size(), QSize(256, 192));
  const QColor centre = image.pixelColor(128, 96);
  EXPECT_GT(centre.green(), 200) << "not the frame a tenth in: " << centre.name().toStdString();
  EXPECT_LT(centre.red(), 60);
  EXPECT_LT(centre.blue(), 60);

  // Damaged: headers that hold, frames of zeros; a file cut off after its headers.
  QByteArray noJpegs = clip;
  for (qsizetype at = noJpegs.indexOf("00dc"); at >= 0 && at + 8 < noJpegs.indexOf("idx1");
       at = noJpegs.indexOf("00dc", at + 8)) {
    const qsizetype length = qFromLittleEndian<quint32>(noJpegs.constData() + at + 4);
    noJpegs.replace(at + 8, length, QByteArray(length, '\0'));
  }
  const struct {
    const char* name;
    QByteArray bytes;
  } damaged[] = {{"C0002.AVI", noJpegs}, {"C0003.AVI", clip.left(300)}};
  for (const auto& c : damaged) {
    writeFile(m_dir.filePath(QStringLiteral("card/") + c.name), c.bytes);
    EXPECT_TRUE(loadThumbnail(shotOf({c.name})).isNull()) << c.name;
  }
}

// A clip whose frames this build cannot decode, beside the camera's low-resolution copy of it: the
// thumbnail is a frame of the copy.
TEST_F(ThumbnailTest, AClipShowsAFrameOfItsLowResolutionCopy) {
#ifndef CORVANTA_VIDEO_MODULE
  GTEST_SKIP() << "this build has no video module (FFmpeg's libraries were not found)";
#endif
  QImage green(320, 180, QImage::Format_RGB32);
  green.fill(Qt::green);
  writeFile(m_dir.filePath("card/GX010001.MP4"), test::movieFile(0, 0, true, 4096));
  writeFile(m_dir.filePath("card/GX010001.LRV"), test::mjpegAvi(QList<QImage>(10, green), 10));
  const QImage image = loadThumbnail(shotOf({"GX010001.MP4", "GX010001.LRV"}));
  ASSERT_FALSE(image.isNull()) << "the clip's placeholder";
  EXPECT_EQ(image.size(), QSize(256, 144));
  EXPECT_GT(image.pixelColor(128, 72).green(), 200);
}

}  // namespace
}  // namespace corvanta::card_preview
