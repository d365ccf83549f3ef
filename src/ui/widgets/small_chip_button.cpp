/*
 * Lays out an icon and a caption by fixed distances that the size hint and the painting share, so
 * the text gets just the width it was measured for.
 */
#include "ui/widgets/small_chip_button.h"

#include "ui/widgets/tile_frame.h"

#include <QPainter>

namespace corvanta {

namespace {
constexpr int padding = 12;
constexpr int leadIconSize = 18;
constexpr int gap = 6;
}  // namespace

SmallChipButton::SmallChipButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
  setIcon(icon);
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SmallChipButton::sizeHint() const {
  // A caption 50 pixels wide gives 12 + 18 + 6 + 50 + 12 = 98.
  return {padding + leadIconSize + gap + fontMetrics().horizontalAdvance(text()) + padding, height};
}

void SmallChipButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintTileFrame(painter, *this, 12);
  // Centres the icon: 11 pixels from the top at a height of 40.
  const int top = (rect().height() - leadIconSize) / 2;
  icon().paint(&painter, QRect(padding, top, leadIconSize, leadIconSize));
  // Active is named outright, so the text keeps its colour when the window loses focus.
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  const QRect textRect = rect().adjusted(padding + leadIconSize + gap, 0, -padding, 0);
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace corvanta
