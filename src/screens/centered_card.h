#pragma once

#include <QSize>
#include <QWidget>

class QPainter;

namespace corvanta {

class AcrylicBackground;

// The transfer card's block: the card in a frosted panel at most 520 wide, centred in the block
// over a soft glow of 640 × 420 (a faint radial gradient from violet through cyan to nothing).
// The glow reaches past the block, so the screen behind it paints it (paintGlow).
class CenteredCard final : public QWidget {
  Q_OBJECT

public:
  static constexpr int maxCardWidth = 520;
  static constexpr QSize glowSize{640, 420};
  static constexpr int cardPadding = 20;

  explicit CenteredCard(QWidget* card, QWidget* parent = nullptr);

  AcrylicBackground* panel() const { return m_panel; }
  // The glow centred on `centre` (the panel's centre).
  static void paintGlow(QPainter& painter, QPointF centre);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

private:
  void place();
  // The panel's width in the block, and its natural height at a width.
  int panelWidth() const;
  int panelHeight(int width) const;

  AcrylicBackground* m_panel;
};

}  // namespace corvanta
