/*
 * Leaves the whole text in QLabel and works out the cut lines anew from the width at each
 * measuring and painting. Both go through linesAt, so the height asked for and the lines drawn
 * follow the same breaks.
 */
#include "ui/widgets/elided_label.h"

#include "ui/widgets/elided_text.h"

#include <QPainter>

#include <algorithm>

namespace corvanta {

ElidedLabel::ElidedLabel(QWidget* parent, int maxLines)
    : QLabel(parent), m_maxLines(std::max(1, maxLines)) {
  // The width is ignored so that a long text cannot widen its layout. With several lines the
  // height follows from the width.
  QSizePolicy policy(QSizePolicy::Ignored,
                     m_maxLines > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
  policy.setHeightForWidth(m_maxLines > 1);
  setSizePolicy(policy);
  // Painting draws the raw string, so markup must not be interpreted when QLabel handles it.
  setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text) {
  if (text != this->text()) {
    setText(text);
  }
}

QStringList ElidedLabel::linesAt(int width) const {
  if (m_maxLines == 1) {
    return {fontMetrics().elidedText(text(), Qt::ElideRight, width)};
  }
  return elidedLines(text(), font(), std::max(1, width), m_maxLines);
}

QStringList ElidedLabel::shownLines() const {
  return linesAt(contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
  return {0, fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const {
  const int width = fontMetrics().horizontalAdvance(text());
  return {width, m_maxLines == 1 ? fontMetrics().height() : heightForWidth(width)};
}

bool ElidedLabel::hasHeightForWidth() const {
  return m_maxLines > 1;
}

int ElidedLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  // At least one line counts. Three lines at a spacing of 16 with margins of 2 above and below
  // give 52.
  const auto lines =
      std::max<qsizetype>(1, linesAt(width - margins.left() - margins.right()).size());
  return int(lines) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  // One line high; it moves down by the line spacing after each line.
  QRect line = contentsRect();
  line.setHeight(fontMetrics().lineSpacing());
  for (const QString& shown : shownLines()) {
    painter.drawText(line, static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
    line.translate(0, fontMetrics().lineSpacing());
  }
}

}  // namespace corvanta
