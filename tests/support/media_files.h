#pragma once

// Small photos and clips made by the tests: ISO media boxes and movie headers, TIFF blocks with
// EXIF dates, and JPEGs whose EXIF exiv2 writes.

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>
#include <QtEndian>

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <utility>

namespace corvanta::test {

inline QByteArray bigEndian32(quint32 value) {
  QByteArray bytes(4, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

inline QByteArray bigEndian64(quint64 value) {
  QByteArray bytes(8, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

// An ISO base media box: 32-bit size, type, payload.
inline QByteArray isoBox(const char* type, const QByteArray& payload) {
  return bigEndian32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// The same with the 64-bit size that follows a size of 1.
inline QByteArray isoBox64(const char* type, const QByteArray& payload) {
  return bigEndian32(1) + QByteArray(type, 4) + bigEndian64(quint64(16 + payload.size())) + payload;
}

// A full box: version, three bytes of flags, payload.
inline QByteArray fullBox(const char* type, char version, const QByteArray& payload) {
  return isoBox(type, QByteArray(1, version) + QByteArray(3, '\0') + payload);
}

inline quint64 secondsSince1904(const QDateTime& time) {
  return quint64(time.toSecsSinceEpoch() + 2'082'844'800);
}

// A movie header of version 0 (32-bit times) or 1 (64-bit times) created at `created`.
inline QByteArray movieHeaderBox(quint64 created, char version) {
  QByteArray times;
  if (version == 1) {
    times = bigEndian64(created) + bigEndian64(created) + bigEndian32(600) + bigEndian64(6000);
  } else {
    times = bigEndian32(quint32(created)) + bigEndian32(quint32(created)) + bigEndian32(600) +
            bigEndian32(6000);
  }
  // Rate, volume, reserved, matrix, pre-defined, next track id.
  return fullBox("mvhd", version, times + QByteArray(80, '\0'));
}

// An MP4 file: ftyp, then the movie box (with a track box before its header), before or after
// `mediaBytes` of media data.
inline QByteArray movieFile(quint64 created, char version = 0, bool headerFirst = true,
                            int mediaBytes = 256) {
  const QByteArray type = isoBox("ftyp", QByteArray("isom\0\0\2\0isomiso2mp41", 20));
  const QByteArray movie =
      isoBox("moov", isoBox("trak", QByteArray(40, '\1')) + movieHeaderBox(created, version));
  const QByteArray media = isoBox("mdat", QByteArray(mediaBytes, '\x5a'));
  return headerFirst ? type + movie + media : type + media + movie;
}

// One entry of a TIFF directory: the value is written in place when it fits in four bytes.
struct TiffEntry {
  quint16 tag;
  quint16 type;  // 2 ASCII, 3 SHORT, 4 LONG
  quint32 count;
  QByteArray value;
};

inline TiffEntry asciiEntry(quint16 tag, const QByteArray& text) {
  const QByteArray value = text + '\0';
  return {tag, 2, quint32(value.size()), value};
}

inline QByteArray littleEndian(quint32 value, int bytes) {
  QByteArray out(bytes, '\0');
  for (int i = 0; i < bytes; ++i) {
    out[i] = char((value >> (8 * i)) & 0xff);
  }
  return out;
}

// A little-endian directory placed at `at` in its file, followed by its values that do not fit in
// place. The entries come sorted by tag.
inline QByteArray tiffDirectory(qint64 at, const QList<TiffEntry>& entries) {
  QByteArray directory = littleEndian(quint32(entries.size()), 2);
  QByteArray outside;
  const qint64 dataAt = at + 2 + 12 * entries.size() + 4;
  for (const TiffEntry& entry : entries) {
    directory +=
        littleEndian(entry.tag, 2) + littleEndian(entry.type, 2) + littleEndian(entry.count, 4);
    if (entry.value.size() <= 4) {
      directory += entry.value + QByteArray(4 - entry.value.size(), '\0');
    } else {
      directory += littleEndian(quint32(dataAt + outside.size()), 4);
      outside += entry.value;
      if (outside.size() % 2 != 0) {
        outside += '\0';
      }
    }
  }
  return directory + littleEndian(0, 4) + outside;
}

// EXIF dates by tag: Exif.Image.DateTime (0x0132) in the first directory, DateTimeOriginal
// (0x9003) and DateTimeDigitized (0x9004) in the EXIF directory.
struct ExifDates {
  QByteArray original;
  QByteArray digitized;
  QByteArray dateTime;
  QByteArray model{};  // Exif.Image.Model, written by jpegWithDates only
};

// A TIFF file (or the TIFF part of a raw format) holding the dates. `header` is the file's first
// bytes: byte order, magic and the first directory's offset (its length), then whatever a raw
// format adds.
inline QByteArray tiffWithDates(const ExifDates& dates,
                                const QByteArray& header = QByteArray("II*\0\x08\0\0\0", 8)) {
  QList<TiffEntry> image{{0x0100, 3, 1, littleEndian(1, 2)}, {0x0101, 3, 1, littleEndian(1, 2)}};
  if (!dates.dateTime.isEmpty()) {
    image.append(asciiEntry(0x0132, dates.dateTime));
  }
  QList<TiffEntry> photo;
  if (!dates.original.isEmpty()) {
    photo.append(asciiEntry(0x9003, dates.original));
  }
  if (!dates.digitized.isEmpty()) {
    photo.append(asciiEntry(0x9004, dates.digitized));
  }
  const qint64 first = header.size();
  if (!photo.isEmpty()) {
    image.append({0x8769, 4, 1, littleEndian(0, 4)});
    const qint64 exifAt = first + tiffDirectory(first, image).size();
    image.last().value = littleEndian(quint32(exifAt), 4);
    return header + tiffDirectory(first, image) + tiffDirectory(exifAt, photo);
  }
  return header + tiffDirectory(first, image);
}

// A small grey JPEG with no metadata.
inline QByteArray plainJpeg() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::gray);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "JPEG"));
  return bytes;
}

// A JPEG whose EXIF exiv2 writes with the given dates.
inline QByteArray jpegWithDates(const ExifDates& dates) {
  const QByteArray plain = plainJpeg();
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(plain.constData()),
                                         static_cast<long>(plain.size()));
  Exiv2::ExifData exif;
  const std::pair<const char*, QByteArray> tags[] = {
      {"Exif.Photo.DateTimeOriginal", dates.original},
      {"Exif.Photo.DateTimeDigitized", dates.digitized},
      {"Exif.Image.DateTime", dates.dateTime},
      {"Exif.Image.Model", dates.model}};
  for (const auto& [key, value] : tags) {
    if (!value.isEmpty()) {
      exif[key] = value.toStdString();
    }
  }
  image->setExifData(exif);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf written = io.read(static_cast<long>(io.size()));
  return QByteArray(reinterpret_cast<const char*>(written.pData_), written.size_);
}

// A JPEG of `size` pixels of noise (which compresses badly: a few megabytes for a camera's size).
inline QByteArray noiseJpeg(QSize size, quint32 seed = 1) {
  QImage image(size, QImage::Format_RGB32);
  quint32 state = seed * 2654435761u + 1;
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      state = state * 1664525u + 1013904223u;
      line[x] = 0xFF000000u | (state >> 8);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "JPEG", 92));
  return bytes;
}

// The JPEG `photo` with an EXIF thumbnail of `thumbnail` pixels (a flat colour) and the dates, as
// a camera writes it.
inline QByteArray withExifThumbnail(const QByteArray& photo, QSize thumbnail,
                                    const QByteArray& original = "2024:03:07 14:05:09") {
  QImage small(thumbnail, QImage::Format_RGB32);
  small.fill(QColor(200, 80, 40));
  QByteArray smallJpeg;
  QBuffer smallBuffer(&smallJpeg);
  smallBuffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(small.save(&smallBuffer, "JPEG", 80));
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(photo.constData()),
                                         static_cast<long>(photo.size()));
  Exiv2::ExifData exif;
  exif["Exif.Photo.DateTimeOriginal"] = original.toStdString();
  Exiv2::ExifThumb(exif).setJpegThumbnail(
      reinterpret_cast<const Exiv2::byte*>(smallJpeg.constData()),
      static_cast<long>(smallJpeg.size()));
  image->setExifData(exif);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf written = io.read(static_cast<long>(io.size()));
  return QByteArray(reinterpret_cast<const char*>(written.pData_), written.size_);
}

// A JPEG whose EXIF block is damaged: its TIFF header points far outside the block.
inline QByteArray jpegWithBrokenExif() {
  const QByteArray plain = plainJpeg();
  const QByteArray exif = QByteArray("Exif\0\0II*\0\xf0\xff\xff\x7f", 14) + QByteArray(40, '\xee');
  QByteArray segment("\xff\xe1", 2);
  segment += char(((exif.size() + 2) >> 8) & 0xff);
  segment += char((exif.size() + 2) & 0xff);
  return plain.left(2) + segment + exif + plain.mid(2);
}

// The file's modification time set to `time`.
inline void setModified(const QString& path, const QDateTime& time) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << qPrintable(path);
  ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime)) << qPrintable(path);
}

}  // namespace corvanta::test
