/*
 * Paints a row of step marks, one of them a wide pill that setCurrent moves. It holds just a count
 * and an index, and each paint lays the marks out afresh.
 */
#include "ui/onboarding/step_indicator.h"

#include "ui/theme.h"

#include <QPainter>

namespace corvanta {

namespace {
constexpr qreal dot = 8;
constexpr qreal pill = 24;
constexpr qreal gap = 6;
}  // namespace

StepIndicator::StepIndicator(int count, QWidget* parent) : QWidget(parent), m_count(count) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StepIndicator::setCurrent(int index) {
  m_current = index;
  update();
}

// One pill, the other dots and their gaps, plus a spare pixel. Three steps paint 24 + 2 * (8 + 6)
// = 52 wide, so the hint is 53 by 8; the width is the same whichever step is current.
QSize StepIndicator::sizeHint() const {
  return {static_cast<int>(pill + (m_count - 1) * (dot + gap)) + 1, static_cast<int>(dot)};
}

void StepIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  qreal x = 0;
  for (int i = 0; i < m_count; ++i) {
    const bool current = i == m_current;
    const qreal w = current ? pill : dot;
    p.setBrush(current ? QColor::fromRgba(theme::skyBlue) : theme::white(0.24));
    p.drawRoundedRect(QRectF(x, 0, w, dot), dot / 2, dot / 2);
    x += w + gap;
  }
}

}  // namespace corvanta
