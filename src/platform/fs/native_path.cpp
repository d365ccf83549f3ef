/*
 * Converts file names between bytes and QString so that decoding and then encoding gives back the
 * same bytes. This rests on strict validation: the encoder writes only the shortest UTF-8 form, so
 * any other spelling has to travel as escaped bytes.
 */
#include "platform/fs/native_path.h"

namespace corvanta {

namespace {

constexpr char16_t escapeBase = 0xDC00;  // byte b (0x80..0xFF) is carried as U+DC00 + b

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), 0 when there is none.
// Overlong forms, surrogates and code points above U+10FFFF are not valid.
int validSequenceLength(const unsigned char* p, qsizetype left, char32_t& codePoint) {
  // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so neither is a
  // lead byte.
  const unsigned char lead = p[0];
  int length = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (left < length) {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      return 0;
    }
    codePoint = (codePoint << 6) | (p[i] & 0x3F);
  }
  // E0 80 AF adds up to 0x2F, below the minimum of 0x800, and is refused as overlong. ED A0 80
  // gives 0xD800; accepting it would put a surrogate among the escapes.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

QString decodeNativePath(const char* bytes, qsizetype length) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  QString result;
  // Enough for any input: a byte yields at most one unit, and four bytes yield two.
  result.reserve(length);
  for (qsizetype i = 0; i < length;) {
    if (p[i] < 0x80) {
      result.append(QChar(char16_t(p[i])));
      ++i;
      continue;
    }
    char32_t codePoint = 0;
    const int sequence = validSequenceLength(p + i, length - i, codePoint);
    if (sequence == 0) {
      // Only one byte is consumed, so decoding picks up again at the next: C3 28 becomes U+DCC3
      // and "(".
      result.append(QChar(char16_t(escapeBase + p[i])));
      ++i;
      continue;
    }
    if (codePoint >= 0x10000) {
      result.append(QChar(QChar::highSurrogate(codePoint)));
      result.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
      result.append(QChar(char16_t(codePoint)));
    }
    i += sequence;
  }
  return result;
}

QString decodeNativePath(const QByteArray& bytes) {
  return decodeNativePath(bytes.constData(), bytes.size());
}

QByteArray encodeNativePath(const QString& path) {
  QByteArray result;
  result.reserve(path.size());
  const qsizetype size = path.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t unit = path[i].unicode();
    if (unit < 0x80) {
      result.append(char(unit));
      continue;
    }
    char32_t codePoint = unit;
    // Pairs are tested before escapes, since a low half can lie in the escape range: U+1F480 is
    // D83D DC80, and its second unit must not turn into the byte 0x80.
    if (QChar::isHighSurrogate(unit) && i + 1 < size &&
        QChar::isLowSurrogate(path[i + 1].unicode())) {
      codePoint = QChar::surrogateToUcs4(unit, path[i + 1].unicode());
      ++i;
    } else if (unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF) {
      result.append(char(unit - escapeBase));  // an escaped byte goes back as itself
      continue;
    } else if (QChar::isSurrogate(unit)) {
      codePoint = 0xFFFD;  // any other lone surrogate has no byte form
    }
    if (codePoint < 0x800) {
      // U+00E9 becomes C3 A9: the upper bits go into the lead byte, the lower six into the
      // continuation byte.
      result.append(char(0xC0 | (codePoint >> 6)));
      result.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
      result.append(char(0xE0 | (codePoint >> 12)));
      result.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
      result.append(char(0x80 | (codePoint & 0x3F)));
    } else {
      result.append(char(0xF0 | (codePoint >> 18)));
      result.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
      result.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
      result.append(char(0x80 | (codePoint & 0x3F)));
    }
  }
  return result;
}

}  // namespace corvanta
