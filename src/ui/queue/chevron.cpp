/*
 * Draws a small arrow and animates its half turn. setTurned() starts the animation, each animation
 * step stores its angle in m_angle and asks for a repaint, and paintEvent() draws the arrow at
 * that angle.
 */
#include "ui/queue/chevron.h"

#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace corvanta {

Chevron::Chevron(QWidget* parent) : QWidget(parent), m_turn(new QVariantAnimation(this)) {
  setFixedSize(16, 16);
  // Clicks on the arrow go to the widget beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  m_turn->setDuration(turnMilliseconds);
  m_turn->setEasingCurve(QEasingCurve::InOutCubic);
  connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_angle = value.toReal();
    update();
  });
}

void Chevron::setTurned(bool turned) {
  if (turned == m_turned) {
    return;
  }
  m_turned = turned;
  // start() does nothing on a running animation, so it is stopped first. Starting from the present
  // angle avoids a jump: a turn reversed at 120 degrees goes back from 120 to 0.
  m_turn->stop();
  m_turn->setStartValue(m_angle);
  m_turn->setEndValue(turned ? 180.0 : 0.0);
  m_turn->start();
}

void Chevron::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(m_angle);
  p.setPen(QPen(theme::white(theme::secondaryTextOpacity), 1.8, Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin));
  QPainterPath path;
  // Coordinates are relative to the widget's centre and y grows downwards, so at angle 0 the tip
  // at 2.5 points down.
  path.moveTo(-4.5, -2);
  path.lineTo(0, 2.5);
  path.lineTo(4.5, -2);
  p.drawPath(path);
}

}  // namespace corvanta
