/*
 * Stacks the card block over the queue panel and divides the height between them. setMode stores
 * the flags and sets the minimum height, then place positions both blocks. A layout request runs
 * setMode again with the stored flags, since the natural heights may have changed; a resize needs
 * place alone.
 */
#include "screens/home_column.h"

#include "ui/widgets/acrylic_background.h"

#include <QEvent>
#include <QPainter>

#include <utility>

namespace corvanta {

HomeColumn::HomeColumn(QWidget* cardBlock, QWidget* queueFrame, QWidget* parent)
    : QWidget(parent), m_cardBlock(cardBlock), m_queueFrame(queueFrame) {
  setObjectName(QStringLiteral("homeColumn"));
  cardBlock->setParent(this);
  queueFrame->setParent(this);
}

std::pair<int, int> HomeColumn::heightShares(bool historyShown) {
  return historyShown ? std::pair{4, 5} : std::pair{6, 3};
}

void HomeColumn::setMode(bool compact, bool historyShown) {
  m_compact = compact;
  m_historyShown = historyShown;
  if (compact) {
    // The scroll area fits the column to its viewport but not below this minimum, so a taller
    // minimum is what makes it scroll.
    setMinimumHeight(m_cardBlock->sizeHint().height() + spacing +
                     m_queueFrame->sizeHint().height());
  } else {
    setMinimumHeight(0);
  }
  place();
}

bool HomeColumn::event(QEvent* event) {
  // A block's natural height changed.
  if (event->type() == QEvent::LayoutRequest) {
    setMode(m_compact, m_historyShown);
  }
  return QWidget::event(event);
}

void HomeColumn::resizeEvent(QResizeEvent*) {
  place();
}

int HomeColumn::regularCardHeight(int height, bool historyShown, int cardNaturalHeight) {
  const auto [card, queue] = heightShares(historyShown);
  const int shared = std::max(0, height - spacing) * card / (card + queue);
  const int room = std::max(0, height - spacing - queueMinimumHeight);
  // At a height of 714 with the history shown, 700 is shared 4 : 5 and the card's share is 311. A
  // natural height of 400 raises that to 400, since the queue's minimum leaves room for up to 560.
  return std::max(shared, std::min(cardNaturalHeight, room));
}

void HomeColumn::place() {
  const int w = width();
  int cardHeight = 0;
  if (m_compact) {
    cardHeight = m_cardBlock->sizeHint().height();
  } else {
    cardHeight = regularCardHeight(height(), m_historyShown, m_cardBlock->sizeHint().height());
  }
  m_cardBlock->setGeometry(0, 0, w, cardHeight);
  const int queueTop = cardHeight + spacing;
  // Zero when the card and the gap already use up the column.
  const int queueHeight =
      m_compact ? m_queueFrame->sizeHint().height() : std::max(0, height() - queueTop);
  m_queueFrame->setGeometry(0, queueTop, w, queueHeight);
}

void HomeColumn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  AcrylicBackground::paintChildShadows(painter, this);
}

}  // namespace corvanta
