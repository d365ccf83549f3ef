#pragma once

#include <QWidget>

class QVariantAnimation;

namespace corvanta {

// A small chevron that points down, or up when turned; the half turn is animated over 180 ms.
class Chevron final : public QWidget {
  Q_OBJECT

public:
  static constexpr int turnMilliseconds = 180;

  explicit Chevron(QWidget* parent = nullptr);

  void setTurned(bool turned);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool m_turned = false;
  qreal m_angle = 0;
  QVariantAnimation* m_turn;
};

}  // namespace corvanta
