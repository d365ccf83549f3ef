/*
 * Turns presets and typed lists into interface text. The two parse functions split on commas and
 * leave the cleaning to job_filters, while presetSummary() uses shortList() for its extension
 * part. Nothing here keeps state between calls.
 */
#include "ui/presets/preset_text.h"

#include "services/transfer/job_filters.h"

#include <QObject>

namespace corvanta {

namespace {

bool isAsciiLower(QChar c) {
  return c >= u'a' && c <= u'z';
}

bool isAsciiUpper(QChar c) {
  return c >= u'A' && c <= u'Z';
}

}  // namespace

QString prettyEnum(const QString& text) {
  if (text.isEmpty()) {
    return text;
  }
  QString result;
  result.reserve(text.size() + 4);
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Compares within the source text, so an inserted blank is never taken for the previous
    // character. "runURLCheck" gives "Run URLCheck": only "nU" is a lower-upper pair.
    if (i > 0 && isAsciiLower(text.at(i - 1)) && isAsciiUpper(text.at(i))) {
      result += u' ';
    }
    result += text.at(i);
  }
  // Needs at least one character, which the early return guarantees.
  result[0] = result.at(0).toUpper();
  return result;
}

QStringList parseExtensions(const QString& text) {
  return job_filters::normalizeExtensions(text.split(u','));
}

QStringList parseFolders(const QString& text) {
  return job_filters::normalizeFolders(text.split(u','));
}

QString destinationHint(const std::optional<TransferPreset>& preset) {
  // A path made only of blanks counts as no destination.
  if (preset && !preset->baseDestinationPath().trimmed().isEmpty()) {
    return QObject::tr("Preset destination (auto-filled)");
  }
  return QObject::tr("Choose destination folder");
}

QString shortList(const QStringList& entries, qsizetype shown) {
  // mid() stops at the end of a shorter list. Five entries with `shown` 4 give four, with the
  // ellipsis directly after the fourth.
  QString text = entries.mid(0, shown).join(QStringLiteral(", "));
  if (entries.size() > shown) {
    text += QStringLiteral("\u2026");
  }
  return text;
}

QString presetSummary(const TransferPreset& preset) {
  const QString base =
      preset.baseDestinationPath().isEmpty() ? QObject::tr("Manual") : preset.baseDestinationPath();
  const QString extensions = preset.includeExtensions().isEmpty()
                                 ? QObject::tr("All")
                                 : shortList(preset.includeExtensions(), 4);
  const QString separator = QStringLiteral(" \u2022 ");
  return QObject::tr("Base: ") + base + separator + QObject::tr("Sort: ") +
         label(preset.sortMode()) + separator + QObject::tr("Ext: ") + extensions;
}

}  // namespace corvanta
