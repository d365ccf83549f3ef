#include "cli/terminal_format.h"

#include <cmath>

namespace corvanta::cli {

QString formatBytes(qint64 bytes) {
  if (bytes < 1024) {
    return QStringLiteral("%1 B").arg(bytes);
  }
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes);
  int unit = -1;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return QStringLiteral("%1 %2")
      .arg(value, 0, 'f', value < 10 ? 2 : 1)
      .arg(QLatin1StringView(units[unit]));
}

QString formatDuration(double seconds) {
  if (seconds < 60) {
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', seconds < 10 ? 2 : 1);
  }
  const qint64 whole = qint64(std::llround(seconds));
  if (whole < 3600) {
    return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60, 2, 10, QChar(u'0'));
  }
  return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole / 60 % 60, 2, 10, QChar(u'0'));
}

}  // namespace corvanta::cli
