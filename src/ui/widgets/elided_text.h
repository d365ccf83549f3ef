#pragma once

#include <QFont>
#include <QStringList>

namespace corvanta {

// The text wrapped to `width` in at most `maxLines` lines; when it needs more, the last line takes
// the rest and is cut with an ellipsis at its end. Runs of white space count as one space.
QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace corvanta
