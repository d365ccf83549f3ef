/*
 * Draws the pill in two ways: as a label widget, and straight onto a caller's painter. Both use
 * the same pill shape, and the small form shares its font and padding between them, so a painted
 * pill matches a small widget.
 */
#include "ui/widgets/badge.h"

#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace corvanta {

namespace {

constexpr QMargins regularPadding{10, 4, 10, 4};
constexpr QMargins smallPadding{7, 1, 7, 1};

QFont smallFont(QFont font) {
  // Needs a font sized in points; 10 pt becomes 8 pt.
  font.setPointSizeF(font.pointSizeF() * 0.8);
  font.setWeight(QFont::DemiBold);
  return font;
}

void paintPill(QPainter& painter, const QRectF& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = rect.height() / 2;
  QPainterPath path;
  // The half-pixel inset puts the 1-pixel outline wholly inside the rectangle.
  path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.fillPath(path, theme::white(0.08));
  painter.setPen(QPen(theme::white(0.14), 1));
  painter.drawPath(path);
  painter.restore();
}

}  // namespace

Badge::Badge(const QString& text, bool small, QWidget* parent) : QLabel(text, parent) {
  // The margins serve as padding: QLabel counts them in its size hint, which the fixed size policy
  // then holds to.
  setContentsMargins(small ? smallPadding : regularPadding);
  if (small) {
    setFont(smallFont(font()));
  } else {
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    setFont(f);
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Badge::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  paintPill(painter, rect());
  // Must end before QLabel opens its own painter, as a widget takes one at a time.
  painter.end();
  QLabel::paintEvent(event);
}

QSize Badge::smallSize(const QString& text, const QFont& font) {
  const QFontMetrics metrics(smallFont(font));
  // Text of 30 × 12 gives a pill of 44 × 14.
  return QSize(metrics.horizontalAdvance(text), metrics.height()).grownBy(smallPadding);
}

int Badge::paintSmall(QPainter& painter, const QPoint& topLeft, const QString& text,
                      const QFont& font) {
  const QSize size = smallSize(text, font);
  const QRect rect(topLeft, size);
  paintPill(painter, rect);
  painter.save();
  painter.setFont(smallFont(font));
  painter.setPen(Qt::white);
  painter.drawText(rect.marginsRemoved(smallPadding), Qt::AlignCenter, text);
  painter.restore();
  return size.width();
}

}  // namespace corvanta
