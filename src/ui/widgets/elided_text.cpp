/*
 * Lets QTextLayout find the line breaks and cuts the text there, until the last permitted line
 * takes all that remains.
 */
#include "ui/widgets/elided_text.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace corvanta {

QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines) {
  const QString simplified = text.simplified();
  QStringList lines;
  QTextLayout layout(simplified, font);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
      break;
    }
    // The width decides where this line ends, so it must be set before its length is read or
    // another line is created.
    line.setLineWidth(width);
    // With maxLines of 2 this holds once one line is stored; maxLines must be at least 1.
    if (lines.size() == maxLines - 1) {
      // The last line shown takes the rest, cut to the width.
      const QString rest = simplified.mid(line.textStart());
      lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
      break;
    }
    lines.append(simplified.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

}  // namespace corvanta
