/*
 * Measures and paints the tiles of finished jobs, and finds the button under a point. Sizes, hit
 * tests and painting all take their positions from layout(), so what is measured, drawn and
 * clicked agrees as long as they get the same row, font and rectangle. The texts come from
 * HistoryModel's static functions, and the number of lines reserved here must match the number
 * paint draws. setWidth supplies the width for measuring and for wrapping error messages; the
 * wrapped line counts are cached until that width changes.
 */
#include "ui/queue/history_delegate.h"

#include "ui/queue/queue_parts.h"
#include "ui/theme.h"
#include "ui/widgets/elided_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>

namespace corvanta {

namespace {

constexpr int lineGap = 4;
constexpr int actionGap = 10;
constexpr int buttonPaddingX = 10;
constexpr int buttonPaddingY = 4;
constexpr int buttonSpacing = 8;
constexpr qreal buttonRadius = 8;
// Both errorWidth and paint count this icon and the 6 pixels after it; a change in one place only
// would wrap the message to a width other than the one it is drawn in.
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
void paintStatusIcon(QPainter& p, const QRectF& box, TransferStatus status, bool commandLine) {
  if (commandLine) {
    // A prompt in an outlined circle: an import of the command line.
    const QColor color = theme::white(theme::secondaryTextOpacity);
    // The inset keeps the outline's stroke inside the box. A box of 20 gives a circle 17 wide with
    // a radius of 8.5, and the signs below are placed in fractions of that radius so they scale
    // with the box.
    const QRectF circle = box.adjusted(1.5, 1.5, -1.5, -1.5);
    const QPointF c = circle.center();
    const qreal r = circle.width() / 2;
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1.6));
    p.drawEllipse(circle);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The angle of the prompt, with a short line after it as the cursor.
    p.drawPolyline(QPolygonF({c + QPointF(-r * 0.45, -r * 0.3), c + QPointF(-r * 0.1, 0),
                              c + QPointF(-r * 0.45, r * 0.3)}));
    p.drawLine(c + QPointF(0.05 * r, r * 0.35), c + QPointF(r * 0.45, r * 0.35));
    p.restore();
    return;
  }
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
    // A filled circle needs a dark sign, as one in the circle's own colour would not be seen.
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
      // The round cap turns this single point into the dot of the exclamation mark.
      p.drawPoint(c + QPointF(0, r * 0.45));
      break;
    default: {
      QFont font = p.font();
      // Sized from the circle, not from the view's font: a radius of 8.5 gives 11 pixels.
      font.setPixelSize(qRound(r * 1.3));
      font.setWeight(QFont::Bold);
      p.setFont(font);
      p.drawText(circle, Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
  }
  // Puts back the pen, brush and font, so the caller's text is not drawn with the icon's.
  p.restore();
}

}  // namespace

HistoryDelegate::HistoryDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The message's width: the tile without its padding, the status icon and the error icon with their
// gaps. At 400 this is 400 - 24 - 20 - 10 - 14 - 6 = 326. The floor of 40 keeps the wrapping width
// positive in a very narrow view.
int HistoryDelegate::errorWidth() const {
  return std::max(40, m_width - 2 * padding - iconSize - iconGap - errorIconSize - 6);
}

QStringList HistoryDelegate::errorLines(const QString& text, const QFont& font, int width) {
  return elidedLines(text, font, width, maxErrorLines);
}

QColor HistoryDelegate::verdictColor(card_release::Verdict verdict) {
  switch (verdict) {
    case card_release::Verdict::safe:
      return QColor::fromRgba(queue::greenAccent);
    case card_release::Verdict::fewerDrives:
      return QColor::fromRgba(queue::amberAccent);
    // Shares the red below with a value outside the enumeration, so an unknown verdict is not
    // shown as a good one.
    case card_release::Verdict::notSafe:
      break;
  }
  return QColor::fromRgba(queue::redAccent);
}

// The cached line counts hold for one width only. Nothing is signalled to the view, which has to
// ask for the size hints again to get the new heights.
void HistoryDelegate::setWidth(int width) {
  if (width != m_width) {
    m_width = width;
    m_errorLines.clear();
  }
}

// Returns 0 for a row without a shown error, which makes layout leave out the error block and its
// gap.
int HistoryDelegate::errorLineCount(const HistoryModel::Row& row, const QFont& font) const {
  const QString error = HistoryModel::shownError(row);
  if (error.isEmpty()) {
    return 0;
  }
  const auto known = m_errorLines.constFind(row.id);
  // The id alone is not enough: a job can fail again with another message, and its old line count
  // would then give the wrong height. The insert below replaces such an entry.
  if (known != m_errorLines.cend() && known->message == error) {
    return known->lines;
  }
  const auto lines = static_cast<int>(errorLines(error, font, errorWidth()).size());
  m_errorLines.insert(row.id, {error, lines});
  return lines;
}

// Moves y down the tile, and each optional part adds its own gap first, so an absent part leaves
// no space. With a line height of 16 and the row at 0, a closed row with no extras has its source
// at 12, files at 32 and destination at 52; its text ends at 68, the padding makes 80 and the tile
// gap 88. Only the rectangle's left, top and width matter. The tops of absent parts stay 0 and
// must not be drawn at.
HistoryDelegate::Layout HistoryDelegate::layout(const HistoryModel::Row& row, const QFont& font,
                                                const QRect& rowRect) const {
  const QFontMetrics metrics(font);
  const int lineHeight = metrics.height();
  Layout layout;
  const QRect inner = rowRect.adjusted(padding, padding, -padding, 0);
  layout.textLeft = inner.left() + iconSize + iconGap;
  // QRect::right() is the last pixel inside, hence the 1. A row 400 wide at 0 has its text from 42
  // to 387, which is 346 pixels.
  layout.textWidth = inner.right() - layout.textLeft + 1;
  int y = inner.top();
  layout.sourceTop = y;
  y += lineHeight + lineGap;
  layout.filesTop = y;
  y += lineHeight;
  const int errors = errorLineCount(row, font);
  if (errors > 0) {
    y += lineGap;
    layout.errorTop = y;
    y += errors * lineHeight;
  }
  y += lineGap;
  layout.destinationTop = y;
  y += lineHeight;
  // Must equal the number of detail lines paint draws, or the verdict and the buttons would
  // overlap them or leave a hole.
  const int details = HistoryModel::detailLineCount(row);
  if (details > 0) {
    y += lineGap;
    layout.detailsTop = y;
    y += details * lineHeight;
  }
  if (row.verdict) {
    y += lineGap;
    layout.verdictTop = y;
    y += lineHeight;
  }
  if (!row.ejectFailure.isEmpty()) {
    y += lineGap;
    layout.ejectFailureTop = y;
    // Wrapped to the full text width, as this text has no icon before it; paint has to wrap it to
    // the same width.
    y += int(errorLines(row.ejectFailure, font, layout.textWidth).size()) * lineHeight;
  }
  // The actions, at the bottom right; a closed row without any ends with its text.
  const QList<HistoryModel::Action> actions = HistoryModel::shownActions(row);
  if (!actions.isEmpty()) {
    y += actionGap;
    const int buttonHeight = lineHeight + 2 * buttonPaddingY;
    // The edge just past the last pixel, so that right - width is a button's left side.
    int right = inner.right() + 1;
    // Goes backwards from the right edge, and prepending keeps the list in the order of the
    // actions. With the edge at 388 and widths 60 and 130, the last button starts at 258 and the
    // one before it at 388 - 138 - 60 = 190.
    for (auto it = actions.crbegin(); it != actions.crend(); ++it) {
      const int width =
          metrics.horizontalAdvance(HistoryModel::actionLabel(*it)) + 2 * buttonPaddingX;
      layout.buttons.prepend({*it, QRect(right - width, y, width, buttonHeight)});
      right -= width + buttonSpacing;
    }
    y += buttonHeight;
  }
  y += padding;
  layout.height = y - rowRect.top() + tileGap;
  return layout;
}

int HistoryDelegate::rowHeight(const HistoryModel::Row& row, const QFont& font) const {
  // The rectangle can have no height, because layout works the height out and does not read it.
  return layout(row, font, QRect(0, 0, m_width, 0)).height;
}

// Finds only buttons that are shown, so a closed tile gives no hit for an action it hides. The
// gaps between buttons and the rest of the tile give nullopt. The rectangle must be the one the
// tile was painted in.
std::optional<HistoryModel::Action> HistoryDelegate::actionAt(const HistoryModel::Row& row,
                                                              const QFont& font,
                                                              const QRect& rowRect,
                                                              const QPoint& point) const {
  for (const auto& [action, rect] : layout(row, font, rowRect).buttons) {
    if (rect.contains(point)) {
      return action;
    }
  }
  return std::nullopt;
}

QRect HistoryDelegate::actionRect(const HistoryModel::Row& row, const QFont& font,
                                  const QRect& rowRect, HistoryModel::Action action) const {
  for (const auto& [shown, rect] : layout(row, font, rowRect).buttons) {
    if (shown == action) {
      return rect;
    }
  }
  return QRect();
}

QSize HistoryDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // The cast needs a HistoryModel set directly on the view; with a proxy model between them it
  // would be invalid.
  const auto* model = static_cast<const HistoryModel*>(index.model());
  return {m_width, rowHeight(model->rows().at(index.row()), option.font)};
}

void HistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  const auto* model = static_cast<const HistoryModel*>(index.model());
  const HistoryModel::Row& row = model->rows().at(index.row());
  const Layout parts = layout(row, option.font, option.rect);
  QPainter& p = *painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Leaves the gap below the card unpainted. The half pixel puts the one-pixel border on pixel
  // centres, so antialiasing does not smear it over two.
  const QRectF tile =
      QRectF(option.rect.adjusted(0, 0, 0, -tileGap)).adjusted(0.5, 0.5, -0.5, -0.5);
  // The row the keyboard is on, while the list has the focus, has a ring as buttons do.
  const bool focused = option.state.testFlag(QStyle::State_HasFocus);
  p.setPen(QPen(theme::white(focused ? 0.4 : 0.08), 1));
  p.setBrush(theme::white(0.05));
  p.drawRoundedRect(tile, tileRadius, tileRadius);

  const QFontMetrics metrics(option.font);
  const int lineHeight = metrics.height();
  const int textLeft = parts.textLeft;
  const int textWidth = parts.textWidth;
  const int right = textLeft + textWidth - 1;
  paintStatusIcon(p,
                  QRectF(option.rect.left() + padding,
                         parts.sourceTop + (lineHeight - iconSize) / 2.0, iconSize, iconSize),
                  row.status, row.fromCommandLine);

  // Source, with the dimmed status label (or "Command line") at its right.
  const QString label = HistoryModel::sourceLabel(row);
  const int labelWidth = metrics.horizontalAdvance(label);
  QFont bold = option.font;
  bold.setWeight(QFont::DemiBold);
  p.setFont(bold);
  p.setPen(Qt::white);
  // The label gets its full width first and the source what remains after a gap of 12: 346 with a
  // label of 60 leaves 274. In a narrow tile this stops at 0 rather than going negative.
  const int sourceWidth = std::max(0, textWidth - labelWidth - 12);
  const QRect sourceRect(textLeft, parts.sourceTop, sourceWidth, lineHeight);
  p.drawText(sourceRect, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(bold).elidedText(row.source, Qt::ElideRight, sourceWidth));
  // The label was measured in the normal font, so that font must be back before it is drawn.
  p.setFont(option.font);
  p.setPen(theme::white(theme::tertiaryTextOpacity));
  p.drawText(QRect(right - labelWidth + 1, parts.sourceTop, labelWidth, lineHeight),
             Qt::AlignRight | Qt::AlignVCenter, label);

  // When it ended and how much it did.
  p.drawText(QRect(textLeft, parts.filesTop, textWidth, lineHeight),
             Qt::AlignLeft | Qt::AlignVCenter,
             metrics.elidedText(HistoryModel::whenAndHowMuch(row), Qt::ElideRight, textWidth));

  const QString error = HistoryModel::shownError(row);
  if (!error.isEmpty()) {
    int y = parts.errorTop;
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
    // Wraps with the same font and width as errorLineCount, so the lines fill exactly the space
    // layout reserved.
    for (const QString& line : errorLines(error, option.font, errorWidth())) {
      p.drawText(QRect(left, y, right - left + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                 line);
      y += lineHeight;
    }
  }

  // Where it went, and what the latest run did.
  p.setPen(theme::white(theme::tertiaryTextOpacity));
  p.drawText(QRect(textLeft, parts.destinationTop, textWidth, lineHeight),
             Qt::AlignLeft | Qt::AlignVCenter,
             queue::destinationsText(row.destination, row.backupDestination, metrics, textWidth));
  p.setPen(theme::white(theme::secondaryTextOpacity));
  // drawDetail moves this on by a line at each call, so the summary, warning and partial files
  // close up when one of them is missing.
  int y = parts.detailsTop;
  const auto drawDetail = [&](const QString& line, Qt::TextElideMode elide) {
    p.drawText(QRect(textLeft, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(line, elide, textWidth));
    y += lineHeight;
  };
  // runSummary has text whenever there is a last run, which fits the one line detailLineCount adds
  // for an open row.
  if (const QString summary = HistoryModel::runSummary(row); row.expanded && !summary.isEmpty()) {
    drawDetail(summary, Qt::ElideMiddle);
  }
  // The copies are good: the warning is orange, not the red of a failure.
  if (const QString warning = HistoryModel::historyWarning(row); !warning.isEmpty()) {
    // Saved around the orange pen so that the partial file lines after it are dimmed white again.
    p.save();
    p.setPen(QColor::fromRgba(queue::orangeAccent));
    drawDetail(warning, Qt::ElideRight);
    p.restore();
  }
  for (const QString& line : HistoryModel::partialLines(row)) {
    drawDetail(line, Qt::ElideMiddle);
  }

  if (const QString verdict = HistoryModel::verdictLine(row); !verdict.isEmpty()) {
    // verdictLine gives text only when the row has a verdict, so reading it here is valid.
    p.setPen(verdictColor(row.verdict->verdict));
    p.drawText(QRect(textLeft, parts.verdictTop, textWidth, lineHeight),
               Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(verdict, Qt::ElideRight, textWidth));
  }
  if (!row.ejectFailure.isEmpty()) {
    p.setPen(QColor::fromRgba(queue::redAccent));
    y = parts.ejectFailureTop;
    for (const QString& line : errorLines(row.ejectFailure, option.font, textWidth)) {
      p.drawText(QRect(textLeft, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += lineHeight;
    }
  }

  // These are the same rectangles actionAt tests, so a click lands on the button that is seen.
  for (const auto& [action, rect] : parts.buttons) {
    p.setPen(QPen(theme::white(0.14), 1));
    p.setBrush(theme::white(0.06));
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), buttonRadius, buttonRadius);
    p.setPen(Qt::white);
    p.drawText(rect, Qt::AlignCenter, HistoryModel::actionLabel(action));
  }
  p.restore();
}

}  // namespace corvanta
