#pragma once

#include <QAbstractButton>

namespace corvanta {

// An on/off switch: a rounded track with a round knob, violet when on. A checkable button, so a
// screen reader reads its name and its state, and Space toggles it.
class ToggleSwitch final : public QAbstractButton {
  Q_OBJECT

public:
  explicit ToggleSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {42, 24}; }

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvanta
