/*
 * Keeps a panel centred in the available space and paints a soft glow behind it. resizeEvent
 * places the panel, and painting takes the glow's centre from the resulting geometry, so the two
 * stay aligned. Only the glow and the shadows are drawn here; the panel is a child widget and
 * paints itself on top.
 */
#include "ui/centered_card.h"

#include "ui/acrylic_background.h"
#include "ui/theme.h"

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

QSize CenteredCard::sizeHint() const {
  return {maxCardWidth, m_panel->sizeHint().height()};
}

// Zero width lets the parent become narrower than the card's maximum; resizeEvent then narrows the
// panel to fit.
QSize CenteredCard::minimumSizeHint() const {
  return {0, m_panel->minimumSizeHint().height()};
}

void CenteredCard::resizeEvent(QResizeEvent*) {
  const int width = std::min(maxCardWidth, this->width());
  // heightForWidth gives -1 when the height does not depend on the width, and the size hint is
  // used instead. A panel wanting 600 in a height of 500 gets 500 and starts at the top edge.
  const int height = std::min(m_panel->heightForWidth(width) > 0 ? m_panel->heightForWidth(width)
                                                                 : m_panel->sizeHint().height(),
                              this->height());
  m_panel->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void CenteredCard::paintGlow(QPainter& painter) const {
  const QPointF centre = QRectF(m_panel->geometry()).center();
  painter.save();
  painter.translate(centre);
  // Flattens the circle drawn below into an ellipse with the proportions of glowSize.
  painter.scale(1.0, qreal(glowSize.height()) / glowSize.width());
  const qreal radius = glowSize.width() / 2.0;
  QRadialGradient gradient(QPointF(0, 0), radius);
  gradient.setColorAt(0.0, faint(theme::accentViolet, 0.22));
  gradient.setColorAt(0.55, faint(theme::accentCyan, 0.08));
  // Fades to full transparency at the rim, so the ellipse shows no edge.
  gradient.setColorAt(1.0, faint(theme::accentCyan, 0.0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(QPointF(0, 0), radius, radius);
  // Undoes the shift and scaling, which would otherwise distort the shadows painted next.
  painter.restore();
}

void CenteredCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintGlow(painter);
  AcrylicBackground::paintChildShadows(painter, this);
}

}  // namespace corvanta
