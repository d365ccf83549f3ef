#include "services/presets/destination_template.h"

#include <QDate>
#include <QStringList>

namespace corvanta::destination_template {

QString basename(const QString& path, PathStyle style) {
  const QStringList pieces =
      toStyleSeparators(path, style).split(pathSeparator(style), Qt::SkipEmptyParts);
  return pieces.isEmpty() ? path : pieces.last();
}

QString renderTemplate(const QString& templateText, const QString& sourcePath, const Clock& clock,
                       PathStyle style) {
  const QDate today = clock.nowLocal().date();
  const QString year = QString::number(today.year());
  const QString month = QStringLiteral("%1").arg(today.month(), 2, 10, QChar(u'0'));
  const QString day = QStringLiteral("%1").arg(today.day(), 2, 10, QChar(u'0'));
  QString rendered = templateText;
  rendered.replace(QStringLiteral("{YYYY}"), year);
  rendered.replace(QStringLiteral("{MM}"), month);
  rendered.replace(QStringLiteral("{DD}"), day);
  rendered.replace(QStringLiteral("{DATE}"), year + u'-' + month + u'-' + day);
  rendered.replace(QStringLiteral("{SOURCE_NAME}"),
                   destination_template::basename(sourcePath, style));
  return rendered;
}

std::optional<QString> buildDestinationForPreset(const TransferPreset& preset,
                                                 const QString& sourcePath, const Clock& clock,
                                                 PathStyle style) {
  const QString base = preset.baseDestinationPath().trimmed();
  if (base.isEmpty()) {
    return std::nullopt;
  }
  const QString subfolder =
      renderTemplate(preset.destinationSubfolderTemplate().trimmed(), sourcePath, clock, style)
          .trimmed();
  return subfolder.isEmpty() ? base : joinPath(base, subfolder, style);
}

}  // namespace corvanta::destination_template
