#pragma once

#include <QWidget>

namespace corvanta {

// The home screen's column: the transfer card block above the queue panel, 14 apart. Regular: the
// column fills the height, shared between the two 6 : 3, or 4 : 5 while the history is shown, the
// queue panel stretched to the full width; where its share would cut the card, the card takes its
// natural height as long as the queue keeps `queueMinimumHeight` (its headings and a tile; it
// scrolls), so Start Transfer and Add to Queue stay in view. Compact: each takes its natural
// height, and the column is as tall as both so that the scrolling area around it scrolls.
class HomeColumn final : public QWidget {
  Q_OBJECT

public:
  static constexpr int spacing = 14;
  static constexpr int queueMinimumHeight = 140;

  HomeColumn(QWidget* cardBlock, QWidget* queueFrame, QWidget* parent = nullptr);

  void setMode(bool compact, bool historyShown);
  bool isCompact() const { return m_compact; }

  // The share of the height (card, queue) in the regular layout.
  static std::pair<int, int> heightShares(bool historyShown);
  // The card block's height in the regular layout of a column `height` tall.
  static int regularCardHeight(int height, bool historyShown, int cardNaturalHeight);

protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void place();

  QWidget* m_cardBlock;
  QWidget* m_queueFrame;
  bool m_compact = false;
  bool m_historyShown = false;
};

}  // namespace corvanta
