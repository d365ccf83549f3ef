#pragma once

// A small MJPEG clip in an AVI file, written byte by byte: each frame a JPEG that Qt encodes, so
// that the tests of a clip's frame need no encoder.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QtEndian>

namespace corvanta::test {

inline QByteArray littleEndian32(quint32 value) {
  QByteArray bytes(4, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

inline QByteArray littleEndian16(quint16 value) {
  QByteArray bytes(2, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

// A RIFF chunk: type, 32-bit little-endian size, payload padded to an even length.
inline QByteArray riffChunk(const char* type, const QByteArray& payload) {
  QByteArray chunk = QByteArray(type, 4) + littleEndian32(quint32(payload.size())) + payload;
  if (payload.size() % 2 != 0) {
    chunk.append('\0');
  }
  return chunk;
}

inline QByteArray riffList(const char* type, const QByteArray& payload) {
  return riffChunk("LIST", QByteArray(type, 4) + payload);
}

// The frames as JPEGs at `framesPerSecond`, every frame a key frame, with an index.
inline QByteArray mjpegAvi(const QList<QImage>& frames, int framesPerSecond) {
  const QSize size = frames.value(0).size();
  QList<QByteArray> jpegs;
  for (const QImage& frame : frames) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "JPEG", 90);
    jpegs.append(buffer.data());
  }
  const auto u32 = [](qint64 value) { return littleEndian32(quint32(value)); };
  const QByteArray mainHeader = u32(1'000'000 / framesPerSecond) + u32(0) + u32(0) +
                                u32(0x10) /* has an index */ + u32(frames.size()) + u32(0) +
                                u32(1) + u32(0) + u32(size.width()) + u32(size.height()) +
                                QByteArray(16, '\0');
  const QByteArray streamHeader =
      QByteArray("vidsMJPG") + u32(0) + littleEndian16(0) + littleEndian16(0) + u32(0) + u32(1) +
      u32(framesPerSecond) + u32(0) + u32(frames.size()) + u32(0) + u32(0xffffffff) + u32(0) +
      littleEndian16(0) + littleEndian16(0) + littleEndian16(quint16(size.width())) +
      littleEndian16(quint16(size.height()));
  const QByteArray format = u32(40) + u32(size.width()) + u32(size.height()) + littleEndian16(1) +
                            littleEndian16(24) + QByteArray("MJPG") +
                            u32(qint64(size.width()) * size.height() * 3) + QByteArray(16, '\0');
  const QByteArray headers = riffList(
      "hdrl", riffChunk("avih", mainHeader) +
                  riffList("strl", riffChunk("strh", streamHeader) + riffChunk("strf", format)));
  QByteArray movie;
  QByteArray index;
  for (const QByteArray& jpeg : jpegs) {
    // Offsets from the list's type, "movi".
    index +=
        QByteArray("00dc") + u32(0x10) /* key frame */ + u32(4 + movie.size()) + u32(jpeg.size());
    movie += riffChunk("00dc", jpeg);
  }
  return riffChunk(
      "RIFF", QByteArray("AVI ") + headers + riffList("movi", movie) + riffChunk("idx1", index));
}

}  // namespace corvanta::test
