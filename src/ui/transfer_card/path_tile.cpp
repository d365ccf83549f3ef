/*
 * A button that shows a label over a value and also takes a dropped path. setValue() stores what
 * paintEvent() draws. The drag handlers all judge the data through localPathOf(), so entering,
 * moving and dropping agree on what is taken. A drop does not change the value: it only emits
 * pathDropped, and whoever listens calls setValue() if the path is to be shown.
 */
#include "ui/transfer_card/path_tile.h"

#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/tile_frame.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace corvanta {

namespace {
constexpr int padding = 14;
constexpr int leadIconSize = 22;
constexpr int chevronSize = 18;
constexpr int gap = 12;
constexpr int lineGap = 2;
}  // namespace

PathTile::PathTile(const QIcon& icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent) {
  setIcon(icon);
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Without this Qt delivers no drag or drop events to the tile.
  setAcceptDrops(true);
}

// Further URLs are ignored, so dragging three files yields the first one's path. Cleaning removes
// a trailing slash and resolves dots: "/data/in/" becomes "/data/in". Null data gives no path.
std::optional<QString> PathTile::localPathOf(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) {
    return std::nullopt;
  }
  const QUrl url = data->urls().first();
  if (!url.isLocalFile() || url.toLocalFile().isEmpty()) {
    return std::nullopt;
  }
  return QDir::cleanPath(url.toLocalFile());
}

void PathTile::dragEnterEvent(QDragEnterEvent* event) {
  // Refused (the pointer shows no-drop) unless it is a path of this computer; whether it exists
  // is seen on the drop, off the event loop.
  if (localPathOf(event->mimeData())) {
    event->acceptProposedAction();
    m_dropTarget = true;
    update();
  } else {
    event->ignore();
  }
}

void PathTile::dragMoveEvent(QDragMoveEvent* event) {
  if (localPathOf(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PathTile::dragLeaveEvent(QDragLeaveEvent*) {
  m_dropTarget = false;
  update();
}

void PathTile::dropEvent(QDropEvent* event) {
  // Qt sends no leave event after a drop, so the highlight is cleared here, and before the test,
  // so that a refused drop clears it too.
  m_dropTarget = false;
  update();
  const std::optional<QString> path = localPathOf(event->mimeData());
  if (!path) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  Q_EMIT pathDropped(*path);
}

void PathTile::setValue(const QString& value, bool placeholder) {
  m_value = value;
  m_placeholder = placeholder;
  setAccessibleDescription(value);
  // The painted value may be cut, so the tooltip carries it whole; a placeholder gets none.
  setToolTip(placeholder ? QString() : value);
  update();
}

QSize PathTile::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  // Two text lines and the gap between the paddings: with a font height of 16 this is 14 + 16 + 2
  // + 16 + 14 = 62.
  return {320, padding + metrics.height() + lineGap + metrics.height() + padding};
}

QSize PathTile::minimumSizeHint() const {
  // Room for the icons but none for text, 80 pixels in all; the value is then elided away rather
  // than holding the window wide.
  return {padding + leadIconSize + gap + chevronSize + padding, sizeHint().height()};
}

void PathTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintTileFrame(painter, *this, 14);
  if (m_dropTarget) {
    // Where the drop will land: the accent's edge.
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and centred on the path, so an inset of 1 keeps the whole stroke inside
    // the widget.
    painter.setPen(QPen(QColor::fromRgba(theme::accentViolet), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
  }
  const QRect inner = rect().adjusted(padding, padding, -padding, -padding);
  // QRect's right and bottom edges are inclusive, hence the + 1 here and for the chevron. In a
  // tile 62 high, inner runs from 14 to 47 and its centre is 30, so the icon starts at 20 and
  // leaves 6 pixels above and below.
  icon().paint(&painter, QRect(inner.left(), inner.center().y() - leadIconSize / 2 + 1,
                               leadIconSize, leadIconSize));
  icons::chevronRight().paint(
      &painter, QRect(inner.right() - chevronSize + 1, inner.center().y() - chevronSize / 2 + 1,
                      chevronSize, chevronSize));
  const QFontMetrics metrics = fontMetrics();
  // Both icons and a gap beside each are taken off: a tile 320 wide leaves 292 inside the padding
  // and 228 for text.
  const QRect text(inner.left() + leadIconSize + gap, inner.top(),
                   inner.width() - leadIconSize - gap - chevronSize - gap, metrics.height());
  painter.setPen(theme::white(theme::secondaryTextOpacity));
  QFont labelFont = font();
  labelFont.setPointSizeF(labelFont.pointSizeF() * 0.9);
  painter.setFont(labelFont);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, this->text());
  // The value is measured with the widget's own metrics, so the label's smaller font must be
  // replaced before it is drawn.
  painter.setFont(font());
  painter.setPen(m_placeholder ? theme::white(theme::hintOpacity) : QColor(Qt::white));
  const QRect valueRect = text.translated(0, metrics.height() + lineGap);
  // Cutting in the middle keeps both the start of a path and its last folder readable.
  painter.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(m_value, Qt::ElideMiddle, valueRect.width()));
}

}  // namespace corvanta
