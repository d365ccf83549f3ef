// Thumbnails of the preview grid: a photo's embedded preview read without the image (the bytes
// this process reads are counted), the shared cache's file and its keys, and the placeholders.

#include "ui/card_preview/thumbnail_cache.h"

#include "services/preview/card_listing.h"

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

}  // namespace
}  // namespace corvanta::card_preview
