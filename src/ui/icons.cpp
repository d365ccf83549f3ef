#include "ui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>
#include <utility>

namespace corvanta::icons {

namespace {

// An icon drawn on a 24 × 24 grid, rendered at 1× and 2× for sharp edges on every screen.
QIcon drawn(const std::function<void(QPainter&)>& draw) {
  QIcon icon;
  for (const int scale : {1, 2}) {
    QPixmap pixmap(24 * scale, 24 * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon cross() {
  return drawn([](QPainter& p) {
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(17, 7), QPointF(7, 17));
  });
}

QIcon sliders() {
  return drawn([](QPainter& p) {
    const std::pair<qreal, qreal> rows[] = {{7, 15}, {12, 8}, {17, 13}};
    for (const auto& [y, knob] : rows) {
      p.drawLine(QPointF(4, y), QPointF(20, y));
      p.setBrush(Qt::black);
      p.drawEllipse(QPointF(knob, y), 2.2, 2.2);
      p.setBrush(Qt::NoBrush);
    }
  });
}

QIcon sdCard() {
  return drawn([](QPainter& p) {
    QPainterPath card;
    card.moveTo(6, 3.5);
    card.lineTo(14, 3.5);
    card.lineTo(18.5, 8);
    card.lineTo(18.5, 20.5);
    card.lineTo(6, 20.5);
    card.closeSubpath();
    p.drawPath(card);
    for (const qreal x : {9.0, 12.0, 15.0}) {
      p.drawLine(QPointF(x, 6.5), QPointF(x, 9.5));
    }
  });
}

}  // namespace corvanta::icons
