/*
 * Shows one line of text in a rounded box, cut to the width at hand. The full text lives in m_text
 * and the label holds only the cut form, so setText() and each resize both go through elide(),
 * which starts from the full text and brings words back when the line widens.
 */
#include "ui/transfer_card/status_line.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace corvanta {

StatusLine::StatusLine(QWidget* parent) : QWidget(parent), m_label(new QLabel(this)) {
  auto* icon = new QLabel(this);
  icon->setPixmap(icons::sdCard().pixmap(16, 16));
  m_label->setObjectName(QStringLiteral("statusLineText"));
  m_label->setMinimumWidth(0);
  // The label's text must not set its width, or a long line would force the widget wide instead of
  // being cut.
  m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(8);
  layout->addWidget(icon);
  layout->addWidget(m_label, 1);
}

void StatusLine::setText(const QString& text) {
  m_text = text;
  setAccessibleName(text);
  m_label->setToolTip(text);
  elide();
}

void StatusLine::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elide();
}

void StatusLine::elide() {
  m_label->setText(m_label->fontMetrics().elidedText(m_text, Qt::ElideRight, m_label->width()));
}

void StatusLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-pixel inset centres the 1-wide outline on whole pixels, which keeps it sharp and
  // unclipped.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(path, theme::white(0.04));
  painter.setPen(QPen(theme::white(0.12), 1));
  painter.drawPath(path);
}

}  // namespace corvanta
