#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QPainter;

namespace corvanta {

// A frosted-glass panel around a content widget: what lies behind it is blurred (Gaussian, sigma
// 24 × strength), then filled with white at 6 % and edged with a 1-pixel white border at 10 %,
// inside a rounded rectangle. Its soft drop shadow falls on the widget behind it, so the parent
// paints it (paintChildShadows). The content keeps clear of the rounded corners by the padding.
class AcrylicBackground final : public QWidget {
  Q_OBJECT

public:
  static constexpr qreal defaultStrength = 0.55;
  static constexpr int cornerRadius = 18;
  static constexpr qreal fillOpacity = 0.06;
  static constexpr qreal borderOpacity = 0.10;

  // Paints, in the coordinates of the backdrop's root widget, what lies behind the given rectangle
  // of that root.
  using BackdropPainter = std::function<void(QPainter& painter, const QRect& rectInRoot)>;

  AcrylicBackground(QWidget* content, int padding, QWidget* parent = nullptr);

  QWidget* content() const { return m_content; }
  qreal strength() const { return m_strength; }
  void setStrength(qreal strength);
  qreal blurSigma() const { return 24 * m_strength; }

  // What the panel blurs: the painter of what lies behind it in `root`'s coordinates. A `live`
  // backdrop changes while the panel stays in place (the panel lies over other panels), so it is
  // taken again on every paint; any other is kept until the panel moves or changes size.
  void setBackdrop(QWidget* root, BackdropPainter painter, bool live = false);

  // Paints the drop shadows of the visible panels that are direct children of `parent`, in the
  // parent's coordinates.
  static void paintChildShadows(QPainter& painter, const QWidget* parent);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  // The blurred backdrop, taken again when the panel's place in the root changed.
  void refreshBackdrop();

  QWidget* m_content;
  qreal m_strength = defaultStrength;
  QPointer<QWidget> m_root;
  BackdropPainter m_backdrop;
  bool m_liveBackdrop = false;
  QImage m_blurred;       // the blurred backdrop, at reduced resolution
  QRect m_blurredSource;  // the root's rectangle it shows
  QRect m_placeInRoot;    // the panel's rectangle in the root when it was taken
};

}  // namespace corvanta
