#pragma once

#include <QAbstractButton>

namespace corvanta {

// A framed tappable box with an icon and a short text ("Manage").
class SmallChipButton final : public QAbstractButton {
  Q_OBJECT

public:
  static constexpr int height = 40;

  SmallChipButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvanta
