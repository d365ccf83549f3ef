#pragma once

#include "ui/queue/history_model.h"

#include <QHash>
#include <QStyledItemDelegate>

namespace corvanta {

// Paints one finished job as a history tile in its rounded card: a status icon, the source with
// the dimmed status label, "{copied}/{total} files processed", and for a failed job its message in
// red, at most two lines. Only the tiles in view are painted, so a long history costs nothing
// while it is not scrolled.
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

  // The message wrapped to the width, at most two lines; the last cut with an ellipsis when the
  // message is longer.
  static QStringList errorLines(const QString& message, const QFont& font, int width);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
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
