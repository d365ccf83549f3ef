/*
 * Reuses one widget for successive messages. Showing one sets the text, sizes and places the box,
 * brings it to the front and starts the timer that hides it. The page is both the parent and the
 * watched object, so the box is placed again when the page changes size.
 */
#include "ui/widgets/toast.h"

#include "ui/theme.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvanta {

Toast::Toast(QWidget* page) : QWidget(page), m_label(new QLabel(this)) {
  setObjectName(QStringLiteral("toast"));
  // Clicks go through to the page beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleDescription(tr("Notification"));
  m_label->setObjectName(QStringLiteral("toastText"));
  m_label->setWordWrap(true);
  m_label->setAlignment(Qt::AlignCenter);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(18, 12, 18, 12);
  layout->addWidget(m_label);
  m_hideTimer.setSingleShot(true);
  connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
  page->installEventFilter(this);
  hide();
}

void Toast::showMessage(const QString& text) {
  m_label->setText(text);
  setAccessibleName(text);
  // Placed before it is shown, so it does not appear first at its old position.
  place();
  show();
  raise();
  QAccessibleEvent alert(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
  // Starting a running timer restarts it, so a new message gets its full time.
  m_hideTimer.start(m_duration);
}

QString Toast::text() const {
  return m_label->text();
}

void Toast::place() {
  const QWidget* page = parentWidget();
  // The 36 are the layout's side margins, 18 each. A page 400 wide leaves min(560, 352) − 36 = 316
  // for the text.
  const int available = std::max(0, std::min(maxWidth, page->width() - 48) - 36);
  const int textWidth = m_label->fontMetrics().horizontalAdvance(m_label->text()) + 2;
  // A short text keeps its own width; a longer one wraps.
  m_label->setFixedWidth(std::min(available, textWidth));
  adjustSize();
  move((page->width() - this->width()) / 2, page->height() - height() - bottomMargin);
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
  // A hidden toast is left alone, since showMessage places it anyway.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
    place();
  }
  // The base class returns false, so the page still gets its event.
  return QWidget::eventFilter(watched, event);
}

void Toast::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(path, QColor::fromRgba(theme::surface));
  painter.setPen(QPen(theme::white(0.12), 1));
  painter.drawPath(path);
}

}  // namespace corvanta
