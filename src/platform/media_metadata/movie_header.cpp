// The movie header of a QuickTime / ISO base media file: a walk over box headers to moov, then
// over moov's children to mvhd.

#include "platform/media_metadata/media_metadata.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace corvanta::media_metadata {

namespace {

// Seconds between 1904-01-01 and 1970-01-01, both UTC.
constexpr qint64 secondsFrom1904To1970 = 2'082'844'800;
// Boxes looked at on one level before the search gives up: a real file has a handful before moov.
constexpr int maxBoxesPerLevel = 256;

struct BoxHeader {
  char type[4] = {};
  qint64 start = 0;
  qint64 headerLength = 0;
  qint64 end = 0;  // where the next box begins
};

bool isBoxType(const char* type) {
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(type[i]);
    // Printable ASCII; Apple's own types start with 0xA9 ("©xyz").
    if ((c < 0x20 || c > 0x7e) && c != 0xa9) {
      return false;
    }
  }
  return true;
}

// The box header at `at`, which must end by `limit`; none when it is not one.
std::optional<BoxHeader> readBoxHeader(QIODevice& device, qint64 at, qint64 limit) {
  uchar bytes[16];
  if (at + 8 > limit || !device.seek(at) || device.read(reinterpret_cast<char*>(bytes), 8) != 8) {
    return std::nullopt;
  }
  BoxHeader header;
  header.start = at;
  header.headerLength = 8;
  std::memcpy(header.type, bytes + 4, 4);
  if (!isBoxType(header.type)) {
    return std::nullopt;
  }
  quint64 size = qFromBigEndian<quint32>(bytes);
  if (size == 1) {  // a 64-bit size follows the type
    if (at + 16 > limit || device.read(reinterpret_cast<char*>(bytes + 8), 8) != 8) {
      return std::nullopt;
    }
    size = qFromBigEndian<quint64>(bytes + 8);
    header.headerLength = 16;
  } else if (size == 0) {  // the box runs to the end of its container
    size = static_cast<quint64>(limit - at);
  }
  if (size < static_cast<quint64>(header.headerLength) || size > static_cast<quint64>(limit - at)) {
    return std::nullopt;
  }
  header.end = at + static_cast<qint64>(size);
  return header;
}

// The first box of that type among those from `from` to `limit`.
std::optional<BoxHeader> findBox(QIODevice& device, const char* type, qint64 from, qint64 limit) {
  qint64 at = from;
  for (int i = 0; i < maxBoxesPerLevel && at < limit; ++i) {
    const std::optional<BoxHeader> header = readBoxHeader(device, at, limit);
    if (!header) {
      return std::nullopt;
    }
    if (std::memcmp(header->type, type, 4) == 0) {
      return header;
    }
    at = header->end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<quint64> movieHeaderCreationSeconds(QIODevice& device) {
  const qint64 length = device.size();
  const std::optional<BoxHeader> movie = findBox(device, "moov", 0, length);
  if (!movie) {
    return std::nullopt;
  }
  const std::optional<BoxHeader> header =
      findBox(device, "mvhd", movie->start + movie->headerLength, movie->end);
  if (!header) {
    return std::nullopt;
  }
  // A full box: version and flags, then the times, 32 bits wide in version 0, 64 in version 1.
  uchar bytes[12];
  const qint64 body = header->start + header->headerLength;
  const qint64 available = header->end - body;
  if (available < 8 || !device.seek(body) ||
      device.read(reinterpret_cast<char*>(bytes), std::min<qint64>(available, 12)) < 8) {
    return std::nullopt;
  }
  switch (bytes[0]) {
    case 0:
      return qFromBigEndian<quint32>(bytes + 4);
    case 1:
      if (available < 12) {
        return std::nullopt;
      }
      return qFromBigEndian<quint64>(bytes + 4);
    default:
      return std::nullopt;
  }
}

std::optional<QDateTime> movieCreationTime(const QString& path) {
  QFile file(path);
  // Unbuffered: a header read asks the disk for its own bytes, not for a buffer's worth.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    return std::nullopt;
  }
  const std::optional<quint64> seconds = movieHeaderCreationSeconds(file);
  // Zero is what a camera without a clock writes; beyond year 9999 is no date.
  constexpr quint64 latest = 253'402'300'799ULL + secondsFrom1904To1970;
  if (!seconds || *seconds == 0 || *seconds > latest) {
    return std::nullopt;
  }
  const qint64 sinceEpoch = static_cast<qint64>(*seconds) - secondsFrom1904To1970;
  return QDateTime::fromSecsSinceEpoch(sinceEpoch, Qt::UTC).toLocalTime();
}

std::optional<qint64> movieHeaderDurationMs(QIODevice& device) {
  const qint64 length = device.size();
  const std::optional<BoxHeader> movie = findBox(device, "moov", 0, length);
  if (!movie) {
    return std::nullopt;
  }
  const std::optional<BoxHeader> header =
      findBox(device, "mvhd", movie->start + movie->headerLength, movie->end);
  if (!header) {
    return std::nullopt;
  }
  // Version and flags; the two times (32 or 64 bits each); the time scale; the duration in it.
  uchar bytes[32];
  const qint64 body = header->start + header->headerLength;
  const qint64 available = header->end - body;
  if (available < 20 || !device.seek(body) ||
      device.read(reinterpret_cast<char*>(bytes), std::min<qint64>(available, 32)) < 20) {
    return std::nullopt;
  }
  quint32 scale = 0;
  quint64 duration = 0;
  if (bytes[0] == 0) {
    scale = qFromBigEndian<quint32>(bytes + 12);
    duration = qFromBigEndian<quint32>(bytes + 16);
  } else if (bytes[0] == 1 && available >= 32) {
    scale = qFromBigEndian<quint32>(bytes + 20);
    duration = qFromBigEndian<quint64>(bytes + 24);
  }
  // An unknown length is written as all ones.
  if (scale == 0 || duration == 0 || duration == 0xffffffffULL || duration == ~0ULL) {
    return std::nullopt;
  }
  return qint64(duration / scale) * 1000 + qint64((duration % scale) * 1000 / scale);
}

std::optional<qint64> movieDurationMs(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    return std::nullopt;
  }
  return movieHeaderDurationMs(file);
}

}  // namespace corvanta::media_metadata
