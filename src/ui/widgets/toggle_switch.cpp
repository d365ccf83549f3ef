#include "ui/widgets/toggle_switch.h"

#include "ui/theme.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace corvanta {

namespace {

// What a screen reader sees of a switch: a check box whose toggle (and press) asks for the flip as
// a click does. Qt's own button interface would set the shown value directly, which belongs to the
// switch's owner, and no flip would be asked for.
class ToggleSwitchAccessible final : public QAccessibleWidget {
public:
  explicit ToggleSwitchAccessible(ToggleSwitch* toggle)
      : QAccessibleWidget(toggle, QAccessible::CheckBox) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = toggle()->isChecked();
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{toggleAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == toggleAction() || action == pressAction()) {
      if (toggle()->isEnabled()) {
        toggle()->click();
      }
      return;
    }
    QAccessibleWidget::doAction(action);
  }

private:
  ToggleSwitch* toggle() const { return static_cast<ToggleSwitch*>(widget()); }
};

QAccessibleInterface* accessibleToggleSwitch(const QString& className, QObject* object) {
  if (className == QLatin1String(ToggleSwitch::staticMetaObject.className())) {
    return new ToggleSwitchAccessible(static_cast<ToggleSwitch*>(object));
  }
  return nullptr;
}

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(accessibleToggleSwitch);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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
