#include "ui/queue/history_delegate.h"

#include "ui/queue/queue_parts.h"
#include "ui/theme.h"
#include "ui/widgets/elided_text.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvanta {

namespace {

constexpr int lineGap = 4;
constexpr int errorIconSize = 14;
constexpr int iconGap = 10;
constexpr qreal tileRadius = 12;

QColor iconColor(TransferStatus status) {
  switch (status) {
    case TransferStatus::completed:
      return QColor::fromRgba(queue::greenAccent);
    case TransferStatus::failed:
      return QColor::fromRgba(queue::redAccent);
    case TransferStatus::cancelled:
      return QColor::fromRgba(queue::orangeAccent);
    default:
      return theme::white(theme::secondaryTextOpacity);
  }
}

// The status icon in a square: a check mark in a filled circle, an exclamation mark or a
// question mark in an outlined circle, a cross in a filled circle.
void paintStatusIcon(QPainter& p, const QRectF& box, TransferStatus status) {
  const QColor color = iconColor(status);
  const QRectF circle = box.adjusted(1.5, 1.5, -1.5, -1.5);
  const QPointF c = circle.center();
  const qreal r = circle.width() / 2;
  const bool filled = status == TransferStatus::completed || status == TransferStatus::cancelled;
  p.save();
  if (filled) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(circle);
    p.setPen(QPen(QColor(0x0B, 0x0D, 0x12), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  } else {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1.6));
    p.drawEllipse(circle);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  switch (status) {
    case TransferStatus::completed: {
      QPainterPath check;
      check.moveTo(c + QPointF(-r * 0.45, 0));
      check.lineTo(c + QPointF(-r * 0.1, r * 0.35));
      check.lineTo(c + QPointF(r * 0.5, -r * 0.35));
      p.drawPath(check);
      break;
    }
    case TransferStatus::cancelled:
      p.drawLine(c + QPointF(-r * 0.35, -r * 0.35), c + QPointF(r * 0.35, r * 0.35));
      p.drawLine(c + QPointF(r * 0.35, -r * 0.35), c + QPointF(-r * 0.35, r * 0.35));
      break;
    case TransferStatus::failed:
      p.drawLine(c + QPointF(0, -r * 0.45), c + QPointF(0, r * 0.1));
      p.drawPoint(c + QPointF(0, r * 0.45));
      break;
    default: {
      QFont font = p.font();
      font.setPixelSize(qRound(r * 1.3));
      font.setWeight(QFont::Bold);
      p.setFont(font);
      p.drawText(circle, Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
  }
  p.restore();
}

}  // namespace

HistoryDelegate::HistoryDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int HistoryDelegate::errorWidth() const {
  return std::max(40, m_width - 2 * padding - iconSize - iconGap - errorIconSize - 6);
}

QStringList HistoryDelegate::errorLines(const QString& text, const QFont& font, int width) {
  return elidedLines(text, font, width, maxErrorLines);
}

void HistoryDelegate::setWidth(int width) {
  if (width != m_width) {
    m_width = width;
    m_errorLines.clear();
  }
}

int HistoryDelegate::errorLineCount(const HistoryModel::Row& row, const QFont& font) const {
  const QString error = HistoryModel::shownError(row);
  if (error.isEmpty()) {
    return 0;
  }
  const auto known = m_errorLines.constFind(row.id);
  if (known != m_errorLines.cend() && known->message == error) {
    return known->lines;
  }
  const auto lines = static_cast<int>(errorLines(error, font, errorWidth()).size());
  m_errorLines.insert(row.id, {error, lines});
  return lines;
}

int HistoryDelegate::rowHeight(const HistoryModel::Row& row, const QFont& font) const {
  const QFontMetrics metrics(font);
  int height = 2 * padding + 2 * metrics.height() + lineGap;
  const int lines = errorLineCount(row, font);
  if (lines > 0) {
    height += lineGap + lines * metrics.height();
  }
  return height + tileGap;
}

QSize HistoryDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const auto* model = static_cast<const HistoryModel*>(index.model());
  return {m_width, rowHeight(model->rows().at(index.row()), option.font)};
}

void HistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  const auto* model = static_cast<const HistoryModel*>(index.model());
  const HistoryModel::Row& row = model->rows().at(index.row());
  QPainter& p = *painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF tile =
      QRectF(option.rect.adjusted(0, 0, 0, -tileGap)).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(theme::white(0.08), 1));
  p.setBrush(theme::white(0.05));
  p.drawRoundedRect(tile, tileRadius, tileRadius);

  const QFontMetrics metrics(option.font);
  const int lineHeight = metrics.height();
  const QRect inner = option.rect.adjusted(padding, padding, -padding, -padding - tileGap);
  paintStatusIcon(
      p, QRectF(inner.left(), inner.top() + (lineHeight - iconSize) / 2.0, iconSize, iconSize),
      row.status);
  const int textLeft = inner.left() + iconSize + iconGap;
  const int textWidth = inner.right() - textLeft + 1;

  // Source, with the dimmed status label at its right.
  const QString label = HistoryModel::statusLabel(row.status);
  const int labelWidth = metrics.horizontalAdvance(label);
  QFont bold = option.font;
  bold.setWeight(QFont::DemiBold);
  p.setFont(bold);
  p.setPen(Qt::white);
  const int sourceWidth = std::max(0, textWidth - labelWidth - 12);
  const QRect sourceRect(textLeft, inner.top(), sourceWidth, lineHeight);
  p.drawText(sourceRect, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(bold).elidedText(row.source, Qt::ElideRight, sourceWidth));
  p.setFont(option.font);
  p.setPen(theme::white(theme::tertiaryTextOpacity));
  p.drawText(QRect(inner.right() - labelWidth + 1, inner.top(), labelWidth, lineHeight),
             Qt::AlignRight | Qt::AlignVCenter, label);

  int y = inner.top() + lineHeight + lineGap;
  p.drawText(QRect(textLeft, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
             queue::filesText(row.copiedFiles, row.totalFiles) + QStringLiteral(" processed"));
  y += lineHeight;

  const QString error = HistoryModel::shownError(row);
  if (!error.isEmpty()) {
    y += lineGap;
    const QColor red = QColor::fromRgba(queue::redAccent);
    p.setPen(QPen(red, 1.4));
    p.setBrush(Qt::NoBrush);
    const QRectF errorIcon(textLeft, y + (lineHeight - errorIconSize) / 2.0, errorIconSize,
                           errorIconSize);
    p.drawEllipse(errorIcon.adjusted(1, 1, -1, -1));
    const QPointF c = errorIcon.center();
    p.drawLine(c + QPointF(0, -3), c + QPointF(0, 1));
    p.drawPoint(c + QPointF(0, 3.2));
    const int left = textLeft + errorIconSize + 6;
    for (const QString& line : errorLines(error, option.font, errorWidth())) {
      p.drawText(QRect(left, y, inner.right() - left + 1, lineHeight),
                 Qt::AlignLeft | Qt::AlignVCenter, line);
      y += lineHeight;
    }
  }
  p.restore();
}

}  // namespace corvanta
