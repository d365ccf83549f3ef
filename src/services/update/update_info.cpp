/*
 * Orders dotted version strings by the numbers in them and holds the values one update check
 * found. The constructor stores its arguments as given, so trimming and the checks for empty texts
 * belong to its caller. Asking for an update passes the latest version first, which makes a
 * positive result mean newer; the comparison turns each part into an integer and stops at the
 * first difference.
 */
#include "services/update/update_info.h"

#include <QStringList>

#include <limits>
#include <utility>

namespace corvanta {

namespace {

// One version part as a whole integer, or 0 when it is not entirely one (or does not fit).
qint64 versionPartValue(const QString& part) {
  const QString text = part.trimmed();
  qsizetype at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    negative = text[at] == u'-';
    ++at;
  }
  int base = 10;
  if (at + 1 < text.size() && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X')) {
    base = 16;
    at += 2;
  }
  // Nothing is left after a lone sign, a bare "0x" or an empty part such as the middle one of
  // "1..2".
  if (at == text.size()) {
    return 0;
  }
  quint64 magnitude = 0;
  constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max());
  for (; at < text.size(); ++at) {
    const char16_t c = text[at].unicode();
    int digit = -1;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    }
    // One foreign character voids the whole part, including the digits before it: 1.3rc1 reads as
    // 1.0 and so is older than 1.2.
    if (digit < 0) {
      return 0;
    }
    magnitude = magnitude * quint64(base) + quint64(digit);
    if (magnitude > limit) {
      return 0;
    }
  }
  return negative ? -qint64(magnitude) : qint64(magnitude);
}

}  // namespace

UpdateInfo::UpdateInfo(QString currentVersion, QString latestVersion, QString downloadUrl,
                       std::optional<QString> notes, std::optional<qint64> size)
    : m_currentVersion(std::move(currentVersion)),
      m_latestVersion(std::move(latestVersion)),
      m_downloadUrl(std::move(downloadUrl)),
      m_notes(std::move(notes)),
      m_size(size) {}

bool UpdateInfo::isUpdateAvailable() const {
  return compareVersions(m_latestVersion, m_currentVersion) > 0;
}

int UpdateInfo::compareVersions(const QString& a, const QString& b) {
  const QStringList partsA = a.split(u'.');
  const QStringList partsB = b.split(u'.');
  const qsizetype count = std::max(partsA.size(), partsB.size());
  for (qsizetype i = 0; i < count; ++i) {
    // 1.2 against 1.2.1 compares 0 with 1 in the third round and gives -1.
    const qint64 x = i < partsA.size() ? versionPartValue(partsA[i]) : 0;
    const qint64 y = i < partsB.size() ? versionPartValue(partsB[i]) : 0;
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

}  // namespace corvanta
