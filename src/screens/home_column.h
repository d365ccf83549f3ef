#pragma once

#include <QWidget>

namespace corvanta {

// The home screen's column: the transfer card block above the queue panel, 14 apart. Regular: the
// column fills the height, shared between the two 6 : 3, or 4 : 5 while the history is shown, the
// queue panel stretched to the full width. Compact: each takes its natural height, and the column
// is as tall as both so that the scrolling area around it scrolls.
class HomeColumn final : public QWidget {
  Q_OBJECT

public:
  static constexpr int spacing = 14;

  HomeColumn(QWidget* cardBlock, QWidget* queueFrame, QWidget* parent = nullptr);

  void setMode(bool compact, bool historyShown);
  bool isCompact() const { return m_compact; }

  // The share of the height (card, queue) in the regular layout.
  static std::pair<int, int> heightShares(bool historyShown);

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
