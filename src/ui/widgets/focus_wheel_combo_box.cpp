/*
 * Ties wheel handling to keyboard focus, in the focus policy and in the event handler.
 */
#include "ui/widgets/focus_wheel_combo_box.h"

#include <QWheelEvent>

namespace corvanta {

FocusWheelComboBox::FocusWheelComboBox(QWidget* parent) : QComboBox(parent) {
  // QComboBox by default also takes focus from the wheel.
  setFocusPolicy(Qt::StrongFocus);
}

void FocusWheelComboBox::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    event->ignore();  // delivered to the parent instead
    return;
  }
  QComboBox::wheelEvent(event);
}

}  // namespace corvanta
