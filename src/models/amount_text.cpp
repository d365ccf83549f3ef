/*
 * Formats byte counts, transfer rates and remaining seconds as short text for display. The rate
 * text is built from the size text, so both share one rounding rule, and negative sizes and times
 * count as 0.
 */
#include "models/amount_text.h"

#include <algorithm>
#include <cmath>

namespace corvanta::amount_text {

QString size(qint64 bytes) {
  static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  double value = double(std::max<qint64>(bytes, 0));
  int unit = 0;
  // Rounded up to 1000 of a unit ("1000 MB") is shown in the next one ("1.0 GB").
  while (value >= 999.5 && unit < 5) {
    value /= 1000;
    ++unit;
  }
  // The limit is 99.95 because one decimal would already round that to "100.0".
  QString number = QString::number(value, 'f', unit == 0 || value >= 99.95 ? 0 : 1);
  if (number.endsWith(QStringLiteral(".0"))) {
    number.chop(2);  // "64 GB", as the card says
  }
  return number + u' ' + QLatin1StringView(units[unit]);
}

QString speed(double bytesPerSecond) {
  // Written as a negation so that NaN also gives an empty text.
  if (!(bytesPerSecond > 0)) {
    return {};
  }
  return size(qint64(std::llround(std::min(bytesPerSecond, 9e18)))) + QStringLiteral("/s");
}

QString timeLeft(qint64 seconds) {
  seconds = std::max<qint64>(seconds, 0);
  if (seconds < 60) {
    return QStringLiteral("%1 s").arg(seconds);
  }
  if (seconds < 3600) {
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
  }
  return QStringLiteral("%1 h %2 min")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QChar(u'0'));
}

}  // namespace corvanta::amount_text
