/*
 * Paints a two-state button as a switch. The base class's checked flag is the only state: each
 * paint derives colours and knob position from it, so there is nothing to keep in step.
 */
#include "ui/toggle_switch.h"

#include "ui/theme.h"

#include <QPainter>

namespace corvanta {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  // Without this isChecked() would stay false and clicks would never move the knob.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal radius = track.height() / 2;
  painter.setPen(hasFocus() ? QPen(Qt::white, 1.5) : QPen(theme::white(0.24), 1));
  painter.setBrush(isChecked() ? QColor::fromRgba(theme::accentViolet) : theme::white(0.10));
  painter.drawRoundedRect(track, radius, radius);
  const qreal knob = track.height() - 6;
  // At the hinted 42 by 24 the track is 40 by 22 and the knob 16 wide, so x is 4 when off and 22
  // when on.
  const qreal x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? QColor(Qt::white) : theme::white(0.70));
  painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}

}  // namespace corvanta
