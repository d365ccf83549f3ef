/*
 * Turns sizes, times, lines and paths into the short texts that the commands print, keeping no
 * state between calls.
 */
#include "cli/terminal_format.h"

#include "platform/fs/native_path.h"

#include <cmath>

namespace corvanta::cli {

QString formatBytes(qint64 bytes) {
  if (bytes < 1024) {
    return QStringLiteral("%1 B").arg(bytes);
  }
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes);
  int unit = -1;
  // At least 1024 bytes get here, so the loop runs once or more and the index is valid afterwards.
  // It stops at TiB, whatever the size. 1536 bytes give "1.50 KiB".
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return QStringLiteral("%1 %2")
      .arg(value, 0, 'f', value < 10 ? 2 : 1)
      .arg(QLatin1StringView(units[unit]));
}

namespace {
// Expects 60 seconds or more. 65 gives "1 min 05 s"; from an hour on the seconds are dropped, so
// 3725 gives "1 h 02 min".
QString minutesAndSeconds(qint64 whole) {
  if (whole < 3600) {
    return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60, 2, 10, QChar(u'0'));
  }
  return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole / 60 % 60, 2, 10, QChar(u'0'));
}
}  // namespace

QString formatDuration(double seconds) {
  if (seconds < 60) {
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', seconds < 10 ? 2 : 1);
  }
  // Rounding comes before the split into units: 119.6 s gives "2 min 00 s", never "1 min 60 s".
  return minutesAndSeconds(qint64(std::llround(seconds)));
}

QString formatTimeLeft(qint64 seconds) {
  seconds = std::max<qint64>(seconds, 0);
  return seconds < 60 ? QStringLiteral("%1 s").arg(seconds) : minutesAndSeconds(seconds);
}

QString fitToWidth(const QString& line, qsizetype columns) {
  if (line.size() <= columns) {
    return line;
  }
  qsizetype cut = std::max<qsizetype>(columns, 0);
  if (cut > 0 && line[cut - 1].isHighSurrogate()) {
    --cut;
  }
  return line.left(cut);
}

QByteArray printablePath(const QString& path) {
  return encodeNativePath(path);
}

}  // namespace corvanta::cli
