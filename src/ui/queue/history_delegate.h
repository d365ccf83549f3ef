#pragma once

#include "ui/queue/history_model.h"

#include <QHash>
#include <QRect>
#include <QStyledItemDelegate>

#include <optional>

namespace corvanta {

// Paints one finished job as a history tile in its rounded card: a status icon, the source with
// the dimmed status label (or "Command line"), when it ended with its bytes and files, for a failed
// job its message in red (at most two lines), the destination, a warning and the files it left
// partly written, and while the row is open what the latest run did; for the newest import of a
// card still mounted, whether the card may be formatted and why an eject failed; at the bottom
// right the
// row's shown actions as buttons (the view's owner acts on a click through actionAt). Only the
// tiles in view are painted, so a long history costs nothing while it is not scrolled.
class HistoryDelegate final : public QStyledItemDelegate {
  Q_OBJECT

public:
  static constexpr int iconSize = 20;
  static constexpr int padding = 12;
  static constexpr int tileGap = 8;
  static constexpr int maxErrorLines = 2;

  explicit HistoryDelegate(QObject* parent = nullptr);

  // The width the tiles are laid out in: the view's.
  void setWidth(int width);
  int width() const { return m_width; }
  // A tile's height with the gap below it, at the present width.
  int rowHeight(const HistoryModel::Row& row, const QFont& font) const;
  // The action whose button is at `point`, for the tile drawn in `rowRect`.
  std::optional<HistoryModel::Action> actionAt(const HistoryModel::Row& row, const QFont& font,
                                               const QRect& rowRect, const QPoint& point) const;
  // Where the action's button is drawn in that tile; empty when the row has no such action.
  QRect actionRect(const HistoryModel::Row& row, const QFont& font, const QRect& rowRect,
                   HistoryModel::Action action) const;

  // The message wrapped to the width, at most two lines; the last cut with an ellipsis when the
  // message is longer.
  static QStringList errorLines(const QString& message, const QFont& font, int width);
  // The verdict's colour: green when safe, amber when on fewer drives than asked, red when not.
  static QColor verdictColor(card_release::Verdict verdict);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  // Where each part of a tile goes, from the top of `rowRect`.
  struct Layout {
    int textLeft = 0;
    int textWidth = 0;
    int sourceTop = 0;
    int filesTop = 0;
    int errorTop = 0;
    int destinationTop = 0;
    int detailsTop = 0;
    int verdictTop = 0;
    int ejectFailureTop = 0;
    QList<std::pair<HistoryModel::Action, QRect>> buttons;
    int height = 0;  // with the gap below the tile
  };
  Layout layout(const HistoryModel::Row& row, const QFont& font, const QRect& rowRect) const;
  int errorWidth() const;
  int errorLineCount(const HistoryModel::Row& row, const QFont& font) const;

  int m_width = 400;
  // The wrapped line count of each failed job's message at the present width, by job id: laying
  // out thousands of tiles asks for it again and again, and text layout is the costly part.
  struct WrappedMessage {
    QString message;
    int lines = 0;
  };
  mutable QHash<QString, WrappedMessage> m_errorLines;
};

}  // namespace corvanta
