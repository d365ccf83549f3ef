/*
 * Keeps a panel centred in a block, at most maxCardWidth wide and no taller than the block, and
 * draws the glow that belongs behind it. panelWidth picks the width, panelHeight derives the
 * height from it, and place applies both after a resize or a layout request. The block paints just
 * its children's shadows; paintGlow uses no instance state, so the screen behind can call it with
 * its own painter.
 */
#include "screens/centered_card.h"

#include "ui/theme.h"
#include "ui/widgets/acrylic_background.h"

#include <QEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace corvanta {

namespace {

QColor faint(QRgb rgb, qreal opacity) {
  QColor color = QColor::fromRgba(rgb);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

}  // namespace

CenteredCard::CenteredCard(QWidget* card, QWidget* parent)
    : QWidget(parent), m_panel(new AcrylicBackground(card, cardPadding, this)) {
  setObjectName(QStringLiteral("centeredCard"));
  m_panel->setObjectName(QStringLiteral("transferCardPanel"));
}

bool CenteredCard::event(QEvent* event) {
  // The card's natural size changed: place its panel again and tell the column.
  if (event->type() == QEvent::LayoutRequest) {
    place();
    // HomeColumn has no layout object, so this sends it a LayoutRequest, which it answers by
    // placing its blocks again.
    updateGeometry();
  }
  return QWidget::event(event);
}

int CenteredCard::panelHeight(int width) const {
  const int forWidth = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : -1;
  return forWidth > 0 ? forWidth : m_panel->sizeHint().height();
}

int CenteredCard::panelWidth() const {
  // At a width of 0 the height is measured for the full 520.
  return width() > 0 ? std::min(maxCardWidth, width()) : maxCardWidth;
}

QSize CenteredCard::sizeHint() const {
  return {maxCardWidth, panelHeight(panelWidth())};
}

QSize CenteredCard::minimumSizeHint() const {
  return {0, m_panel->minimumSizeHint().height()};
}

void CenteredCard::resizeEvent(QResizeEvent*) {
  place();
}

void CenteredCard::place() {
  const int width = panelWidth();
  // In a block 600 wide and 300 tall, a panel of natural height 340 is cut to 300 and placed at
  // (40, 0).
  const int height = std::min(panelHeight(width), this->height());
  m_panel->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void CenteredCard::paintGlow(QPainter& painter, QPointF centre) {
  painter.save();
  painter.translate(centre);
  // Flattens the circle drawn below: its radius of 320 becomes 320 × 420 / 640 = 210 vertically,
  // which gives the 640 × 420 ellipse.
  painter.scale(1.0, qreal(glowSize.height()) / glowSize.width());
  const qreal radius = glowSize.width() / 2.0;
  QRadialGradient gradient(QPointF(0, 0), radius);
  gradient.setColorAt(0.0, faint(theme::accentViolet, 0.22));
  gradient.setColorAt(0.55, faint(theme::accentCyan, 0.08));
  gradient.setColorAt(1.0, faint(theme::accentCyan, 0.0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(QPointF(0, 0), radius, radius);
  painter.restore();
}

void CenteredCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  AcrylicBackground::paintChildShadows(painter, this);
}

}  // namespace corvanta
