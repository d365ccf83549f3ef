/*
 * Builds the folder a transfer goes to: the preset's subfolder template is filled in from the
 * date, the source's name and the card's volume name, then joined to the base or backup path. A
 * blank path gives no destination, and a template that renders to nothing gives the path itself.
 * The volume name is looked up only when a path is set and the template asks for the card, so
 * callers that need both destinations should have them built together, from one rendering.
 */
#include "services/presets/destination_template.h"

#include "platform/volumes/volume_identity.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

namespace corvanta::destination_template {

QString basename(const QString& path, PathStyle style) {
  // Empty pieces are skipped, so "/Volumes/A001/" gives "A001" despite its last separator. A path
  // of separators alone has no pieces and is returned as it is.
  const QStringList pieces =
      toStyleSeparators(path, style).split(pathSeparator(style), Qt::SkipEmptyParts);
  return pieces.isEmpty() ? path : pieces.last();
}

QString renderTemplate(const QString& templateText, const QString& sourcePath, const Clock& clock,
                       PathStyle style) {
  // The clock is read once, so the date tokens agree even when midnight passes during the
  // rendering.
  const QDate today = clock.nowLocal().date();
  const QString year = QString::number(today.year());
  // Padded to two digits: March gives "03".
  const QString month = QStringLiteral("%1").arg(today.month(), 2, 10, QChar(u'0'));
  const QString day = QStringLiteral("%1").arg(today.day(), 2, 10, QChar(u'0'));
  QString rendered = templateText;
  rendered.replace(QStringLiteral("{YYYY}"), year);
  rendered.replace(QStringLiteral("{MM}"), month);
  rendered.replace(QStringLiteral("{DD}"), day);
  rendered.replace(QStringLiteral("{DATE}"), year + u'-' + month + u'-' + day);
  // The names go in last and in one pass, so token texts in a folder's or a card's name stay.
  const QString sourceName = destination_template::basename(sourcePath, style);
  const bool wantsCard = rendered.contains(cardNameToken);
  const QString cardName =
      wantsCard ? cardFolderName(volumes::volumeName(sourcePath), sourceName) : QString();
  static const QRegularExpression names(QStringLiteral("\\{SOURCE_NAME\\}|\\{CARD_NAME\\}"));
  QString out;
  qsizetype from = 0;
  // Copies the text between tokens and puts a name in place of each. "2024-03-05_{CARD_NAME}"
  // matches from 11 to 22: the first 11 characters are copied, the card's name follows, and `from`
  // becomes 22.
  for (auto it = names.globalMatch(rendered); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    out += QStringView(rendered).mid(from, match.capturedStart() - from);
    out += match.captured() == cardNameToken ? cardName : sourceName;
    from = match.capturedEnd();
  }
  // The rest after the last token; with no token at all, `from` is still 0 and the whole text is
  // copied.
  out += QStringView(rendered).mid(from);
  return out;
}

QString cardFolderName(const QString& volumeName, const QString& sourceName) {
  QString name = volumeName.trimmed();
  // A label is the card's own text: it names one folder, never a way up or across.
  name.replace(u'/', u'_');
  name.replace(u'\\', u'_');
  // Tested after the trimming and replacing, so a label of spaces alone also falls back to the
  // source's name. "../x" has become ".._x" by now, a plain folder name, so only a label that is
  // exactly "." or ".." is left to catch.
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
    return sourceName;
  }
  return name;
}

namespace {

// The preset's subfolder for this source and date, rendered and trimmed.
QString subfolderOf(const TransferPreset& preset, const QString& sourcePath, const Clock& clock,
                    PathStyle style) {
  // Trimmed again after rendering because a name put in at either end can bring spaces of its own.
  return renderTemplate(preset.destinationSubfolderTemplate().trimmed(), sourcePath, clock, style)
      .trimmed();
}

std::optional<QString> underBase(const QString& baseText, const QString& subfolder,
                                 PathStyle style) {
  const QString base = baseText.trimmed();
  if (base.isEmpty()) {
    return std::nullopt;
  }
  // An empty subfolder is not joined, so the base comes back as it was typed, less the spaces
  // around it.
  return subfolder.isEmpty() ? base : joinPath(base, subfolder, style);
}

std::optional<QString> underBase(const QString& baseText, const TransferPreset& preset,
                                 const QString& sourcePath, const Clock& clock, PathStyle style) {
  if (baseText.trimmed().isEmpty()) {
    return std::nullopt;  // nothing rendered: a card's name is not read for nothing
  }
  return underBase(baseText, subfolderOf(preset, sourcePath, clock, style), style);
}

}  // namespace

std::optional<QString> buildDestinationForPreset(const TransferPreset& preset,
                                                 const QString& sourcePath, const Clock& clock,
                                                 PathStyle style) {
  return underBase(preset.baseDestinationPath(), preset, sourcePath, clock, style);
}

std::optional<QString> buildBackupDestinationForPreset(const TransferPreset& preset,
                                                       const QString& sourcePath,
                                                       const Clock& clock, PathStyle style) {
  return underBase(preset.backupDestinationPath(), preset, sourcePath, clock, style);
}

PresetDestinations buildDestinationsForPreset(const TransferPreset& preset,
                                              const QString& sourcePath, const Clock& clock,
                                              PathStyle style) {
  // With neither path set, nothing is rendered and the card's volume name is not read.
  if (preset.baseDestinationPath().trimmed().isEmpty() &&
      preset.backupDestinationPath().trimmed().isEmpty()) {
    return {};
  }
  // Rendered once for both, so the copy and its backup get the same subfolder even if the date
  // changes in between. Either path may still be blank, and then only that destination is left
  // unset.
  const QString subfolder = subfolderOf(preset, sourcePath, clock, style);
  return {underBase(preset.baseDestinationPath(), subfolder, style),
          underBase(preset.backupDestinationPath(), subfolder, style)};
}

}  // namespace corvanta::destination_template
