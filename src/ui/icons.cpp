/*
 * Draws the icons with QPainter calls, so no image resources are loaded. Each public function
 * passes drawn() a callback with its strokes; drawn() runs it once per scale on a fresh pixmap,
 * with a round-capped white pen and no brush already set. A callback must therefore give the same
 * result on each run, and it may change the pen or brush without affecting another icon.
 */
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
  // The device pixel ratio lets callbacks use the same coordinates at both scales: the point (12,
  // 12) is the centre of the 24-pixel pixmap and falls on pixel 24 of the 48-pixel one.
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
    // Painting has to end before the pixmap is handed to the icon.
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
    // Each pair holds a row's y and the x of its knob.
    const std::pair<qreal, qreal> rows[] = {{7, 15}, {12, 8}, {17, 13}};
    for (const auto& [y, knob] : rows) {
      p.drawLine(QPointF(4, y), QPointF(20, y));
      // The black fill covers the line under the knob, so the line must be drawn first.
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
    // This slanted edge is the card's cut corner.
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

QIcon gear() {
  return drawn([](QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 3, 3);
    // Eight teeth, 45° apart, run from radius 6.5 to 9 around the centre. save and restore keep
    // the turns from adding up: for i = 2 the turn is 90°, and the tooth's tip lands on (21, 12).
    for (int i = 0; i < 8; ++i) {
      p.save();
      p.translate(12, 12);
      p.rotate(i * 45.0);
      p.drawLine(QPointF(0, -6.5), QPointF(0, -9));
      p.restore();
    }
    p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
  });
}

QIcon folder() {
  return drawn([](QPainter& p) {
    QPainterPath path;
    path.moveTo(3.5, 6);
    path.lineTo(9.5, 6);
    path.lineTo(11.5, 8.5);
    path.lineTo(20.5, 8.5);
    path.lineTo(20.5, 18.5);
    path.lineTo(3.5, 18.5);
    path.closeSubpath();
    p.drawPath(path);
  });
}

QIcon chevronRight() {
  return drawn([](QPainter& p) {
    p.drawLine(QPointF(10, 7), QPointF(15, 12));
    p.drawLine(QPointF(15, 12), QPointF(10, 17));
  });
}

QIcon sparkle() {
  return drawn([](QPainter& p) {
    QPainterPath star;
    star.moveTo(12, 3);
    // The control points lie close to the centre and pull the sides inward, which leaves four
    // sharp tips 9 units out.
    star.quadTo(12.8, 11.2, 21, 12);
    star.quadTo(12.8, 12.8, 12, 21);
    star.quadTo(11.2, 12.8, 3, 12);
    star.quadTo(11.2, 11.2, 12, 3);
    p.drawPath(star);
  });
}

QIcon bolt() {
  return drawn([](QPainter& p) {
    QPainterPath path;
    // The corners mirror each other in pairs through (12, 12), such as (13.5, 3) and (10.5, 21);
    // move both of a pair to keep the shape balanced.
    path.moveTo(13.5, 3);
    path.lineTo(5.5, 13.5);
    path.lineTo(11.5, 13.5);
    path.lineTo(10.5, 21);
    path.lineTo(18.5, 10.5);
    path.lineTo(12.5, 10.5);
    path.closeSubpath();
    p.drawPath(path);
  });
}

QIcon pencil() {
  return drawn([](QPainter& p) {
    QPainterPath path;
    path.moveTo(15.5, 5);
    path.lineTo(19, 8.5);
    path.lineTo(8.5, 19);
    path.lineTo(4.5, 19.5);
    path.lineTo(5, 15.5);
    path.closeSubpath();
    p.drawPath(path);
    // Runs parallel to the pencil's blunt end, 2 units in on both axes.
    p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
  });
}

QIcon bin(const QColor& color) {
  return drawn([color](QPainter& p) {
    // Changing a copy of the current pen keeps the width and round ends set by drawn().
    QPen pen = p.pen();
    pen.setColor(color);
    p.setPen(pen);
    p.drawLine(QPointF(4.5, 7), QPointF(19.5, 7));
    p.drawLine(QPointF(9.5, 7), QPointF(10, 4.5));
    p.drawLine(QPointF(10, 4.5), QPointF(14, 4.5));
    p.drawLine(QPointF(14, 4.5), QPointF(14.5, 7));
    QPainterPath body;
    // The path stays open at the top, where the lid line at y = 7 already closes it.
    body.moveTo(6.5, 7);
    body.lineTo(7.5, 20);
    body.lineTo(16.5, 20);
    body.lineTo(17.5, 7);
    p.drawPath(body);
    p.drawLine(QPointF(10.5, 10.5), QPointF(10.5, 16.5));
    p.drawLine(QPointF(13.5, 10.5), QPointF(13.5, 16.5));
  });
}

QIcon checkCircle(const QColor& color) {
  return drawn([color](QPainter& p) {
    // Without an outline the disc keeps its radius of 9.5; the pen comes back only for the tick.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(7.5, 12.5);
    tick.lineTo(10.5, 15.5);
    tick.lineTo(16.5, 9);
    p.drawPath(tick);
  });
}

QIcon circle() {
  return drawn([](QPainter& p) {
    QPen pen = p.pen();
    pen.setColor(QColor(255, 255, 255, 150));
    p.setPen(pen);
    p.drawEllipse(QPointF(12, 12), 9, 9);
  });
}

}  // namespace corvanta::icons
