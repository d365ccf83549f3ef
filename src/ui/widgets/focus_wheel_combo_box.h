#pragma once

#include <QComboBox>

namespace corvanta {

// A drop-down that takes the mouse wheel only while it has the keyboard focus. Otherwise the wheel
// goes on to what holds it (the page scrolls), so scrolling past the drop-down never changes its
// choice. A click or Tab gives it the focus; the wheel does not.
class FocusWheelComboBox : public QComboBox {
  Q_OBJECT

public:
  explicit FocusWheelComboBox(QWidget* parent = nullptr);

protected:
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace corvanta
