/*
 * Draws an on/off switch that reports a click as a request and leaves the checked value to its
 * owner. A click passes through the empty nextCheckState, then emits flipRequested; if the owner
 * answers with setChecked, the button repaints and paintEvent reads the new value.
 */
#include "ui/widgets/toggle_switch.h"

#include "ui/theme.h"
#include "ui/widgets/button_accessible.h"

#include <QPainter>

namespace corvanta {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  // A screen reader sees a check box whose toggle asks for the flip, as a click does.
  accessibility::clickOnEveryAction(this, QAccessible::CheckBox);
  // Without this QAbstractButton ignores setChecked, and the owner could not move the switch.
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The click has not changed the value by now, so the negation is the requested one: an off
  // switch emits true.
  connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT flipRequested(!isChecked()); });
}

QSize ToggleSwitch::sizeHint() const {
  return trackSize + QSize(4, 4);
}

void ToggleSwitch::nextCheckState() {
  // The value shown is the owner's: it changes through setChecked only.
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track(
      QPointF((width() - trackSize.width()) / 2.0, (height() - trackSize.height()) / 2.0),
      QSizeF(trackSize));
  const qreal radius = track.height() / 2;
  const bool on = isChecked();
  p.setPen(on ? Qt::NoPen : QPen(theme::white(0.24), 1));
  p.setBrush(on ? QColor::fromRgba(theme::accentViolet) : theme::white(0.10));
  p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  const qreal knob = track.height() - 6;
  // With the 40 by 22 track the knob is 16 wide: it starts 3 from the left edge when off and at 40
  // - 3 - 16 = 21 when on.
  const qreal x = on ? track.right() - 3 - knob : track.left() + 3;
  p.setPen(Qt::NoPen);
  p.setBrush(on ? QColor(Qt::white) : theme::white(0.70));
  p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(theme::white(0.6), 1.2));
    p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
  }
}

}  // namespace corvanta
