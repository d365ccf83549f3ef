#include "cli/terminal_format.h"

#include "models/amount_text.h"

#include <cmath>

namespace corvanta::cli {

QString formatBytes(qint64 bytes) {
  return amount_text::size(bytes);
}

QString formatDuration(double seconds) {
  if (seconds < 60) {
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', seconds < 10 ? 2 : 1);
  }
  return amount_text::timeLeft(qint64(std::llround(seconds)));  // the same whole units
}

QString formatTimeLeft(qint64 seconds) {
  return amount_text::timeLeft(seconds);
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

namespace {
// Windows names cannot hold control characters, and there the backslash separates folders: it is
// left as it is, where doubling it would only make every path harder to read.
#ifdef Q_OS_WIN
constexpr bool backslashSeparates = true;
#else
constexpr bool backslashSeparates = false;
#endif
}  // namespace

QByteArray printableText(const QString& text) {
  static constexpr char digits[] = "0123456789abcdef";
  QByteArray out;
  out.reserve(text.size() + 8);
  const auto escape = [&out](char prefix, uint value, int width) {
    out += '\\';
    out += prefix;
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) {
      out += digits[(value >> shift) & 0xF];
    }
  };
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t unit = text[i].unicode();
    if (unit == u'\\' && !backslashSeparates) {
      out += "\\\\";
    } else if (unit < 0x20 || unit == 0x7F) {
      escape('x', unit, 2);
    } else if (unit < 0x80) {
      out += char(unit);
    } else if (unit <= 0x9F) {
      escape('x', 0xC2, 2);  // a C1 control, by its two UTF-8 bytes
      escape('x', unit, 2);
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      escape('x', unit - 0xDC00, 2);  // a byte that is not UTF-8, as the path carries it
    } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate()) {
      out += QStringView(text).sliced(i, 2).toUtf8();
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      escape('u', unit, 4);
    } else {
      out += QStringView(text).sliced(i, 1).toUtf8();
    }
  }
  return out;
}

QByteArray printablePath(const QString& path) {
  return printableText(path);
}

}  // namespace corvanta::cli
