#pragma once

#include <QAbstractButton>

namespace corvanta {

// An on/off switch that shows the value it is given: a press does not move it but emits
// `flipRequested` with the opposite value; it moves when its owner sets the new value. Space and
// Enter press it like a click.
class ToggleSwitch final : public QAbstractButton {
  Q_OBJECT

public:
  static constexpr QSize trackSize{40, 22};

  explicit ToggleSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override;

Q_SIGNALS:
  void flipRequested(bool on);

protected:
  void nextCheckState() override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvanta
