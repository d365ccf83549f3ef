/*
 * Picks the fill and the edge from the button's present state and leaves the painter as it was, so
 * the caller can go on to draw the content.
 */
#include "ui/widgets/tile_frame.h"

#include "ui/theme.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

namespace corvanta {

void paintTileFrame(QPainter& painter, const QAbstractButton& button, qreal radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  qreal fill = 0.04;
  // Pressed is tested first, as a pressed button is usually under the pointer too. A disabled one
  // does not react to the pointer.
  if (button.isDown()) {
    fill = 0.12;
  } else if (button.underMouse() && button.isEnabled()) {
    fill = 0.08;
  }
  painter.fillPath(path, theme::white(fill));
  if (button.hasFocus()) {
    painter.setPen(QPen(QColor::fromRgba(theme::accentViolet), 1.5));
  } else {
    painter.setPen(QPen(theme::white(0.12), 1));
  }
  painter.drawPath(path);
  painter.restore();
}

}  // namespace corvanta
