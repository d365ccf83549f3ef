/*
 * Checks the dates that the movie and photo readers take from files built byte by byte. The
 * MovieHeader tests mostly hand a device straight to movieHeaderCreationSeconds, either a QBuffer
 * through creationIn or a SparseDevice that counts what is read. movieCreationTime and
 * photoCaptureTime take a path, so their tests first write the bytes into a temporary folder. The
 * RAF, HEIF and CR3 builders wrap the same EXIF dates in each format's own container, computing
 * the offsets by which a reader finds them.
 */
#include "platform/media_metadata/media_metadata.h"

#include "support/environment.h"
#include "support/files.h"
#include "support/media_files.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace corvanta {
namespace {

using media_metadata::movieCreationTime;
using media_metadata::movieHeaderCreationSeconds;
using media_metadata::photoCaptureTime;
using test::bigEndian32;
using test::fullBox;
using test::isoBox;
using test::isoBox64;
using test::movieFile;
using test::movieHeaderBox;

// Takes the bytes by value because QBuffer needs a non-const array that outlives the read.
std::optional<quint64> creationIn(QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return movieHeaderCreationSeconds(buffer);
}

TEST(MovieHeader, FindsTheCreationTimeWhereverTheMovieBoxIsAndRefusesWhatIsNotOne) {
  // Above 4'294'967'295, so it needs version 1's 64-bit field. The 3'000'000'000 of the other
  // cases fits 32 bits only when unsigned, so a signed read would fail there.
  const quint64 late = 4'400'000'000ULL;  // beyond 32 bits: 2043
  const QByteArray type = isoBox("ftyp", QByteArray("isom\0\0\0\0", 8));
  const QByteArray header = movieHeaderBox(3'000'000'000ULL, 0);
  // A box's size counts its own 8-byte header: 4 is therefore impossible, and a movie box of 20
  // leaves 12 bytes, too few for the header box inside it. A size of 0 means "to the end of the
  // file", and 1 means that a 64-bit size follows the type.
  const struct {
    const char* name;
    QByteArray bytes;
    std::optional<quint64> expected;
  } cases[] = {
      {"version 0, movie box first", movieFile(3'000'000'000ULL, 0, true), 3'000'000'000ULL},
      {"version 1, movie box after the media", movieFile(late, 1, false), late},
      {"media with a 64-bit size before the movie box",
       type + isoBox64("mdat", QByteArray(1000, '\0')) + isoBox("moov", header), 3'000'000'000ULL},
      {"a movie box that runs to the end (size 0)",
       type + bigEndian32(0) + QByteArray("moov", 4) + header, 3'000'000'000ULL},
      {"zero, as a camera without a clock writes it", movieFile(0), 0},
      {"no movie box", type + isoBox("mdat", QByteArray(64, '\0')), std::nullopt},
      {"a movie box without a header", type + isoBox("moov", isoBox("trak", "x")), std::nullopt},
      {"a box longer than the file",
       type + bigEndian32(0x7fff0000) + QByteArray("mdat", 4) + isoBox("moov", header),
       std::nullopt},
      {"a 64-bit size longer than the file",
       type + bigEndian32(1) + QByteArray("mdat", 4) + test::bigEndian64(~0ULL) +
           isoBox("moov", header),
       std::nullopt},
      {"a size shorter than its own header",
       type + bigEndian32(4) + QByteArray("mdat", 4) + isoBox("moov", header), std::nullopt},
      {"a header longer than its movie box",
       type + bigEndian32(20) + QByteArray("moov", 4) + header, std::nullopt},
      {"an unknown header version", type + isoBox("moov", fullBox("mvhd", 2, QByteArray(96, 1))),
       std::nullopt},
      {"a header cut short", type + isoBox("moov", fullBox("mvhd", 1, QByteArray(6, 1))),
       std::nullopt},
      {"bytes that are no boxes", QByteArray(4096, '\xa7'), std::nullopt},
      {"an empty file", QByteArray(), std::nullopt},
  };
  // An optional holding 0 differs from an empty one: at this level a zero time is still a header
  // that was found.
  for (const auto& c : cases) {
    EXPECT_EQ(creationIn(c.bytes), c.expected) << c.name;
  }
}

// A file of several GiB that exists only as the few ranges written into it (zeros elsewhere),
// which counts the bytes read from it.
class SparseDevice final : public QIODevice {
public:
  // Each range pairs a start offset in the pretended file with the bytes found there.
  SparseDevice(qint64 length, QList<std::pair<qint64, QByteArray>> ranges)
      : m_length(length), m_ranges(std::move(ranges)) {}
  // QIODevice's own size() gives 0 for a random-access device, so the pretended length has to be
  // reported here.
  qint64 size() const override { return m_length; }
  bool isSequential() const override { return false; }
  // Counts the zeros between the ranges too, so reading through the media data would show.
  qint64 bytesRead = 0;

protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 at = pos();
    const qint64 count = std::min(maxSize, m_length - at);
    // Zeros go in first and the ranges are laid over them, so a read that touches no range comes
    // back blank.
    std::memset(data, 0, size_t(std::max<qint64>(count, 0)));
    for (const auto& [start, bytes] : m_ranges) {
      // Copies only the overlap of the read and the range. With a range of 32 bytes at 0, a read
      // of 8 bytes at 28 copies bytes 28 to 31 into data[0] to data[3] and leaves the other four
      // zero.
      for (qint64 i = std::max(at, start); i < std::min(at + count, start + bytes.size()); ++i) {
        data[i - at] = bytes[i - start];
      }
    }
    bytesRead += count;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  qint64 m_length;
  QList<std::pair<qint64, QByteArray>> m_ranges;
};

TEST(MovieHeader, ReadsOnlyBoxHeadersOfALargeClip) {
  const qint64 media = 6LL << 30;  // 6 GiB of media data, then the movie box
  // The 32-bit size of 1 sends the reader to the 64-bit one, which counts the whole box with its
  // 16 header bytes.
  const QByteArray start = isoBox("ftyp", QByteArray("isom\0\0\0\0", 8)) + bigEndian32(1) +
                           QByteArray("mdat", 4) + test::bigEndian64(quint64(media));
  // The ftyp box is 16 bytes long (8 of header, 8 of content) and the media box starts right after
  // it, so the movie box lies at 16 + media.
  const qint64 movieAt = 16 + media;
  // The track box comes before the header box, so the reader has to step over a child inside the
  // movie box as well.
  const QByteArray movie =
      isoBox("moov", isoBox("trak", QByteArray(4000, '\1')) + movieHeaderBox(4'400'000'000ULL, 1));
  SparseDevice device(movieAt + movie.size(), {{0, start}, {movieAt, movie}});
  // Unbuffered keeps QIODevice from reading ahead in blocks of its own, which would add to
  // bytesRead and break the limit below.
  ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
  EXPECT_EQ(movieHeaderCreationSeconds(device), 4'400'000'000ULL);
  // The track box alone holds 4000 bytes, so reading past a box instead of seeking over it exceeds
  // the limit.
  EXPECT_LE(device.bytesRead, 100);  // four box headers and the header's times
}

// The zone string follows the POSIX form, whose sign is reversed: -9 means nine hours ahead of
// UTC.
TEST(MovieHeader, TheCreationTimeIsLocalTimeAndZeroIsNone) {
  // The header keeps UTC: noon there is nine in the evening nine hours east of it.
  const test::TimeZone zone("JST-9");
  QTemporaryDir dir;
  const QDateTime noon(QDate(2019, 8, 1), QTime(12, 0), Qt::UTC);
  const QString clip = test::writeFile(dir.filePath("MVI_0001.MP4"),
                                       movieFile(test::secondsSince1904(noon), 1, false));
  const std::optional<QDateTime> created = movieCreationTime(clip);
  ASSERT_TRUE(created);
  // QDateTime's equality compares instants, so a result left in UTC would pass a plain comparison.
  // Checking the spec, date and clock time apart catches it.
  EXPECT_EQ(created->timeSpec(), Qt::LocalTime);
  EXPECT_EQ(created->date(), QDate(2019, 8, 1));
  EXPECT_EQ(created->time(), QTime(21, 0));
  // The header reader returns 0 for such a file, and movieCreationTime turns that into no date.
  EXPECT_EQ(movieCreationTime(test::writeFile(dir.filePath("zero.mp4"), movieFile(0))),
            std::nullopt);
  EXPECT_EQ(movieCreationTime(dir.filePath("missing.mp4")), std::nullopt);
}

// The three dates differ, so the result shows which one was used. Zeros, blanks or an impossible
// date (month 13, day 45) count as absent, and the next date in order is tried.
TEST(PhotoCaptureTime, TakesTheOriginalThenTheDigitizedThenTheFileDateTime) {
  QTemporaryDir dir;
  const QByteArray original = "2021:06:15 23:30:00";
  const QByteArray digitized = "2021:06:16 08:00:00";
  const QByteArray changed = "2023:01:02 10:11:12";
  // EXIF dates like these carry no zone, so the expected values are plain local times.
  const QDateTime originalTime(QDate(2021, 6, 15), QTime(23, 30));
  const QDateTime digitizedTime(QDate(2021, 6, 16), QTime(8, 0));
  const QDateTime changedTime(QDate(2023, 1, 2), QTime(10, 11, 12));
  const struct {
    const char* name;
    QByteArray bytes;
    std::optional<QDateTime> expected;
  } cases[] = {
      {"all three", test::jpegWithDates({original, digitized, changed}), originalTime},
      {"no original", test::jpegWithDates({{}, digitized, changed}), digitizedTime},
      {"only the file's", test::jpegWithDates({{}, {}, changed}), changedTime},
      {"an original of zeros", test::jpegWithDates({"0000:00:00 00:00:00", {}, changed}),
       changedTime},
      {"an original of blanks", test::jpegWithDates({"    :  :     :  :  ", digitized, {}}),
       digitizedTime},
      {"an original that is no date", test::jpegWithDates({"2021:13:45 10:00:00", digitized, {}}),
       digitizedTime},
      {"no dates at all", test::plainJpeg(), std::nullopt},
      {"a broken EXIF block", test::jpegWithBrokenExif(), std::nullopt},
      {"a JPEG cut inside its EXIF", test::jpegWithDates({original, {}, {}}).left(40),
       std::nullopt},
      {"no image", QByteArray(3000, '\x42'), std::nullopt},
      {"an empty file", QByteArray(), std::nullopt},
  };
  int i = 0;
  for (const auto& c : cases) {
    const QString path = test::writeFile(dir.filePath(QStringLiteral("P%1.JPG").arg(++i)), c.bytes);
    EXPECT_EQ(photoCaptureTime(path), c.expected) << c.name;
  }
  EXPECT_EQ(photoCaptureTime(dir.filePath("missing.jpg")), std::nullopt);
}

// A name outside the ANSI code page (Windows opens a file's name bytes in it), in a folder so
// named.
TEST(PhotoCaptureTime, ReadsAPhotoWhoseNameIsInAnyScript) {
  QTemporaryDir dir;
  // The name mixes accented Latin letters with Japanese, which neither code page 1252 nor 932 can
  // hold together.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Pâques_写真")));
  const QString path = test::writeFile(dir.filePath(QStringLiteral("Pâques_写真/Été_ü_日本.jpg")),
                                       test::jpegWithDates({"2021:06:15 23:30:00", {}, {}}));
  EXPECT_EQ(photoCaptureTime(path), QDateTime(QDate(2021, 6, 15), QTime(23, 30)));
}

// The TIFF that a raw format wraps: "II", the magic, the first directory's offset (the header's
// length), then the format's own header bytes.
QByteArray rawHeader(const char* magic, const QByteArray& extra = QByteArray()) {
  // The directory follows the extra bytes: none gives offset 8, the CR2 header's 8 give 16, and
  // the RW2 header's 16 give 24.
  const QByteArray offset = test::littleEndian(quint32(8 + extra.size()), 4);
  // The explicit length keeps a magic's closing zero byte, as in "II*\0", where a plain C string
  // would stop.
  return QByteArray(magic, 4) + offset + extra;
}

// A Fujifilm RAF: its header points at an embedded JPEG's EXIF and at a TIFF block.
QByteArray rafWithDates(const test::ExifDates& dates) {
  const QByteArray tiff = test::tiffWithDates(dates);
  const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
  // The segment's length is written high byte first and counts its own two bytes, hence the + 2.
  const QByteArray jpeg =
      QByteArray("\xff\xd8\xff\xe1", 4) + QByteArray(1, char(((exif.size() + 2) >> 8) & 0xff)) +
      QByteArray(1, char((exif.size() + 2) & 0xff)) + exif + QByteArray("\xff\xd9", 2);
  const qint64 jpegAt = 160;
  QByteArray header = QByteArray("FUJIFILMCCD-RAW 0201FF383501", 28).leftJustified(84, '\0');
  // The header is padded to 84 bytes, so the JPEG's offset lands at 84 and its length at 88. After
  // eight zero bytes, the TIFF's offset lands at 100 and its length at 104.
  header += bigEndian32(quint32(jpegAt)) + bigEndian32(quint32(jpeg.size()));
  header += bigEndian32(0) + bigEndian32(0);
  // The TIFF starts 12 bytes into the JPEG, after its start marker (2), the segment marker (2),
  // the length (2) and "Exif\0\0" (6), so at 172.
  header += bigEndian32(quint32(jpegAt + 12)) + bigEndian32(quint32(tiff.size()));
  return header.leftJustified(jpegAt, '\0') + jpeg;
}

// A HEIF image whose one item is its EXIF block.
QByteArray heifWithDates(const test::ExifDates& dates) {
  const QByteArray type = isoBox("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
  const QByteArray handler =
      fullBox("hdlr", 0, QByteArray(4, '\0') + "pict" + QByteArray(12, '\0') + QByteArray(1, 0));
  const QByteArray item = fullBox("infe", 2, QByteArray("\0\1\0\0Exif\0", 9));
  const QByteArray items = fullBox("iinf", 0, QByteArray("\0\1", 2) + item);
  // The leading four bytes hold 6, the distance from there over "Exif\0\0" to the TIFF.
  const QByteArray exif = QByteArray("\0\0\0\6Exif\0\0", 10) + test::tiffWithDates(dates);
  // The location box needs the EXIF block's offset, which depends on the length of the meta box
  // around it. The offset takes four bytes whatever its value, so a first build with 0 has the
  // final length.
  const auto meta = [&](quint32 exifAt) {
    const QByteArray location = fullBox(
        "iloc", 0,
        QByteArray("\x44\0\0\1\0\1\0\0\0\1", 10) + bigEndian32(exifAt) + bigEndian32(exif.size()));
    return fullBox("meta", 0, handler + items + location);
  };
  // The 8 is the header of the media box that holds the EXIF block.
  const quint32 exifAt = quint32(type.size() + meta(0).size() + 8);
  return type + meta(exifAt) + isoBox("mdat", exif);
}

// A Canon CR3: the movie box's Canon box holds the TIFF directories CMT1 (the image's) and CMT2
// (the EXIF one).
QByteArray cr3WithDates(const test::ExifDates& dates) {
  const QByteArray type = isoBox("ftyp", QByteArray("crx \0\0\0\1crx isom", 16));
  const QByteArray canon("\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48", 16);
  const QByteArray image = test::tiffWithDates({{}, {}, dates.dateTime});
  const QByteArray photoHeader("II*\0\x08\0\0\0", 8);
  // Tag 0x9003 is EXIF's DateTimeOriginal. The offset 8 counts from this TIFF's own header, not
  // from the start of the file.
  const QByteArray photo =
      photoHeader + test::tiffDirectory(8, {test::asciiEntry(0x9003, dates.original)});
  return type +
         isoBox("moov", isoBox("uuid", canon + isoBox("CMT1", image) + isoBox("CMT2", photo)));
}

// The file date is from 2023 and the digitized one is empty, so a reader that misses a format's
// EXIF directory returns the wrong year or nothing.
TEST(PhotoCaptureTime, ReadsTheFormatsOfCameras) {
  QTemporaryDir dir;
  const test::ExifDates dates{"2021:06:15 23:30:00", {}, "2023:01:02 10:11:12"};
  const QByteArray tiff = test::tiffWithDates(dates);
  const struct {
    const char* file;
    QByteArray bytes;
  } formats[] = {
      {"IMG.JPG", test::jpegWithDates(dates)},
      {"IMG.TIF", tiff},
      {"IMG.DNG", tiff},
      {"IMG.NEF", tiff},
      {"IMG.ARW", tiff},
      {"IMG.PEF", tiff},
      {"IMG.CR2",
       test::tiffWithDates(dates, rawHeader("II*\0", QByteArray("CR\x02\0\0\0\0\0", 8)))},
      {"IMG.ORF", test::tiffWithDates(dates, rawHeader("IIRO"))},
      {"IMG.RW2", test::tiffWithDates(dates, rawHeader("IIU\0", QByteArray(16, '\0')))},
      {"IMG.RAF", rafWithDates(dates)},
      {"IMG.HEIC", heifWithDates(dates)},
      {"IMG.CR3", cr3WithDates(dates)},
  };
  for (const auto& format : formats) {
    const QString path = test::writeFile(dir.filePath(format.file), format.bytes);
    EXPECT_EQ(photoCaptureTime(path), QDateTime(QDate(2021, 6, 15), QTime(23, 30))) << format.file;
  }
}

}  // namespace
}  // namespace corvanta
