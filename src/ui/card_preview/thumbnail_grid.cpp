/*
 * A scrolling grid of shots under day headings, laid out and painted by hand. relayout turns
 * m_items and m_days into m_rows, sorted by y in content coordinates, and painting, hit testing
 * and the list of visible tiles all search those rows. m_checked (to import) and m_selected
 * (highlighted) are separate lists, indexed like m_items. Layout and scrolling tell the loader
 * which thumbnails are wanted, and its `loaded` signal repaints the tile concerned.
 */
#include "ui/card_preview/thumbnail_grid.h"

#include "ui/card_preview/thumbnail_grid_accessible.h"
#include "ui/card_preview/thumbnail_loader.h"
#include "ui/queue/queue_parts.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace corvanta::card_preview {

namespace {

constexpr int inset = 8;  // between a tile's edge and its picture

// Rounded to the nearest second before it is split, so that 3'599'500 ms reads 1:00:00 and not
// 59:60; 65'400 ms reads 1:05.
QString clipLength(qint64 ms) {
  const qint64 seconds = (ms + 500) / 1000;
  if (seconds >= 3600) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
  }
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

// Empty for a name without a dot; only the part after the last dot counts.
QString extensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toUpper();
}

}  // namespace

ThumbnailGrid::ThumbnailGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  // Before anything asks for the grid's interface, which is kept once made.
  installThumbnailGridAccessible();
  setObjectName(QStringLiteral("thumbnailGrid"));
  setAccessibleName(tr("Files on the card"));
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(40);
}

QSize ThumbnailGrid::sizeHint() const {
  // As tall as the window lets the dialog be.
  return QSize(6 * (tileWidth + spacing), 4000);
}

// Starts afresh: selection, current tile and anchor are dropped, where `rearrange` carries them
// over. The days' `first` and `count` must index into `items`.
void ThumbnailGrid::setItems(const QList<PreviewItem>& items, const QList<PreviewDay>& days,
                             const QList<bool>& checked) {
  m_items = items;
  m_days = days;
  m_checked = checked;
  // Padded with false or cut, so that the list can be indexed by any item.
  m_checked.resize(items.size());
  m_selected = QList<bool>(items.size(), false);
  m_current = m_anchor = -1;
  relayout();
  viewport()->update();
  Q_EMIT checksChanged();
}

void ThumbnailGrid::setLoader(ThumbnailLoader* loader) {
  m_loader = loader;
  // A tile scrolled out of view has a rectangle outside the viewport, so its update paints
  // nothing.
  connect(loader, &ThumbnailLoader::loaded, this,
          [this](qsizetype item) { viewport()->update(tileRect(item)); });
  // The reads start once the tiles have been drawn: the window's first drawing of them may have
  // to bring fonts and code in from the disk, which should not wait behind the card's reads.
  m_loaderStarted = false;
  viewport()->update();
}

// Only the members change, not the number or order of items, so no new layout is needed.
void ThumbnailGrid::describe(qsizetype item, const QList<ListedFile>& members) {
  if (item < 0 || item >= m_items.size() || members.isEmpty()) {
    return;
  }
  m_items[item].members = members;
  viewport()->update(tileRect(item));
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    event.setChild(int(item));
    QAccessible::updateAccessibility(&event);
  }
}

// previous[i] is the old index of the item now at i: with previous = {2, 0}, the new first tile
// takes the tick and selection of old tile 2. The scroll position is then set so that the kept
// tile does not jump.
void ThumbnailGrid::rearrange(const QList<PreviewItem>& items, const QList<PreviewDay>& days,
                              const QList<qsizetype>& previous) {
  // The tile to keep in place: the current one when it shows, else the first one showing.
  const QList<qsizetype> shown = visibleItems();
  const qsizetype kept =
      shown.contains(m_current) ? m_current : (shown.isEmpty() ? -1 : shown.first());
  // Measured in viewport coordinates, before the lists and rows it depends on are replaced.
  const int keptY = kept >= 0 ? tileRect(kept).y() : 0;
  QList<bool> checked(items.size(), false);
  QList<bool> selected(items.size(), false);
  qsizetype current = -1;
  qsizetype anchor = -1;
  qsizetype keptNow = -1;
  for (qsizetype i = 0; i < items.size() && i < previous.size(); ++i) {
    const qsizetype was = previous[i];
    // value() gives false for an index the old list does not have.
    checked[i] = m_checked.value(was);
    selected[i] = m_selected.value(was);
    current = was == m_current ? i : current;
    anchor = was == m_anchor ? i : anchor;
    keptNow = was == kept ? i : keptNow;
  }
  m_items = items;
  m_days = days;
  m_checked = std::move(checked);
  m_selected = std::move(selected);
  m_current = current;
  m_anchor = anchor;
  relayout();
  if (keptNow >= 0) {
    // A tile that stood 120 down the viewport and now lies at 900 in the content needs a scroll of
    // 780. It follows relayout, which sets the range the bar clamps to.
    verticalScrollBar()->setValue(contentRect(keptNow).y() - keptY);
  }
  updateWanted();
  viewport()->update();
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
  }
  notifyFocus();
}

// An unchanged tick returns early, with no repaint, accessibility event or signal.
void ThumbnailGrid::setChecked(qsizetype item, bool checked) {
  if (item < 0 || item >= m_checked.size() || m_checked[item] == checked) {
    return;
  }
  m_checked[item] = checked;
  viewport()->update(tileRect(item));
  if (QAccessible::isActive()) {
    QAccessible::State changed;
    // Names the state that changed, not its new value, so it is true for unticking as well.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    event.setChild(int(item));
    QAccessible::updateAccessibility(&event);
  }
  Q_EMIT checksChanged();
}

// One signal for the whole set, where setChecked sends one for each tile it changes.
void ThumbnailGrid::setAllChecked(const QList<bool>& checked) {
  m_checked = checked;
  m_checked.resize(m_items.size());
  viewport()->update();
  Q_EMIT checksChanged();
}

int ThumbnailGrid::columns() const {
  // n tiles need only n - 1 gaps, so one gap is added before dividing. With tiles of 100 and gaps
  // of 10, a usable width of 320 gives 330 / 110 = 3 columns.
  const int width = viewport()->width() - 2 * margin + spacing;
  return std::max(1, width / (tileWidth + spacing));
}

// Rebuilds the rows from the items, the days and the viewport's size, so it has to run after any
// of them changes. A heading is a Row with first = -1 and count 0. Rows are appended from top to
// bottom, and the binary searches elsewhere rely on that order.
void ThumbnailGrid::relayout() {
  m_rows.clear();
  m_rowOfItem = QList<int>(m_items.size(), 0);
  const int perRow = columns();
  const int used = perRow * (tileWidth + spacing) - spacing;
  // Centres the columns, but never closer to the edge than the margin.
  m_left = std::max(margin, (viewport()->width() - used) / 2);
  int y = margin;
  for (qsizetype d = 0; d < m_days.size(); ++d) {
    const PreviewDay& day = m_days[d];
    m_rows.append(Row{d, -1, 0, y});
    y += headingHeight;
    // A day of 8 shots starting at item 5, three to a row, gives rows starting at 5, 8 and 11 with
    // 3, 3 and 2 tiles.
    for (qsizetype k = 0; k < day.count; k += perRow) {
      const qsizetype first = day.first + k;
      const qsizetype count = std::min<qsizetype>(perRow, day.count - k);
      for (qsizetype i = first; i < first + count; ++i) {
        // The row is appended after this loop, so the present size is the index it will get.
        m_rowOfItem[i] = int(m_rows.size());
      }
      m_rows.append(Row{d, first, count, y});
      y += tileHeight + spacing;
    }
  }
  m_contentHeight = y + margin;
  verticalScrollBar()->setPageStep(viewport()->height());
  // The new range may move the bar and so call scrollContentsBy at once; the rows are complete by
  // now.
  verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
  updateWanted();
}

// In content coordinates, which do not change with scrolling; a null rectangle for an index out of
// range.
QRect ThumbnailGrid::contentRect(qsizetype item) const {
  if (item < 0 || item >= m_items.size()) {
    return QRect();
  }
  const Row& row = m_rows[m_rowOfItem[item]];
  const int column = int(item - row.first);
  return QRect(m_left + column * (tileWidth + spacing), row.y, tileWidth, tileHeight);
}

// The same rectangle in viewport coordinates, for painting and updates.
QRect ThumbnailGrid::tileRect(qsizetype item) const {
  return contentRect(item).translated(0, -verticalScrollBar()->value());
}

// An index into m_rows, so headings are counted too.
qsizetype ThumbnailGrid::rowOf(qsizetype item) const {
  return item >= 0 && item < m_rowOfItem.size() ? m_rowOfItem[item] : -1;
}

// The item under a point of the viewport, or -1 over a heading, a gap, a margin or the empty end
// of a short row.
qsizetype ThumbnailGrid::itemAt(const QPoint& point) const {
  const int y = point.y() + verticalScrollBar()->value();
  // Finds the first row that starts below y; the row before it is the only one that can hold the
  // point.
  const auto after = std::upper_bound(m_rows.cbegin(), m_rows.cend(), y,
                                      [](int value, const Row& row) { return value < row.y; });
  if (after == m_rows.cbegin()) {
    return -1;
  }
  const Row& row = *(after - 1);
  if (row.first < 0 || y >= row.y + tileHeight) {
    return -1;
  }
  const int x = point.x() - m_left;
  const int column = x / (tileWidth + spacing);
  // x is tested for being negative because -5 / 110 is column 0 as well. With tiles of 100 and
  // gaps of 10, x = 215 falls in column 1 at offset 105, which is the gap.
  if (x < 0 || x % (tileWidth + spacing) >= tileWidth || column >= row.count) {
    return -1;
  }
  return row.first + column;
}

// Items showing at least in part, in ascending order.
QList<qsizetype> ThumbnailGrid::visibleItems() const {
  QList<qsizetype> shown;
  const int top = verticalScrollBar()->value();
  const int bottom = top + viewport()->height();
  auto first = std::upper_bound(m_rows.cbegin(), m_rows.cend(), top,
                                [](int value, const Row& row) { return value < row.y; });
  if (first != m_rows.cbegin()) {
    --first;
  }
  for (auto row = first; row != m_rows.cend() && row->y < bottom; ++row) {
    // The search may start at a row of which only the gap beneath its tiles is still in view; that
    // row is left out.
    if (row->first >= 0 && row->y + tileHeight > top) {
      for (qsizetype i = row->first; i < row->first + row->count; ++i) {
        shown.append(i);
      }
    }
  }
  return shown;
}

// Does nothing until the first paint has set m_loaderStarted, so layout and scrolling may call it
// at any time.
void ThumbnailGrid::updateWanted() {
  if (m_loader == nullptr || !m_loaderStarted) {
    return;
  }
  QList<qsizetype> wanted = visibleItems();
  // And the next row beyond the bottom, so that a scroll by a row finds it ready.
  const qsizetype next = wanted.isEmpty() ? 0 : wanted.last() + 1;
  for (qsizetype i = next; i < std::min<qsizetype>(m_items.size(), next + columns()); ++i) {
    wanted.append(i);
  }
  m_loader->setWanted(wanted);
}

// The date is in British English whatever the system's locale.
QString ThumbnailGrid::dayHeading(const PreviewDay& day) {
  const QString date = QLocale(QLocale::English, QLocale::UnitedKingdom)
                           .toString(day.date, QStringLiteral("dddd d MMMM yyyy"));
  const QString files = day.files == 1 ? tr("1 file") : tr("%1 files").arg(day.files);
  return QStringLiteral("%1 · %2 · %3").arg(date, files, queue::sizeText(day.bytes));
}

QString ThumbnailGrid::accessibleTextOf(qsizetype item) const {
  if (item < 0 || item >= m_items.size()) {
    return QString();
  }
  const PreviewItem& shot = m_items[item];
  // The three texts go in with a single arg() call: a file name containing "%2" is then not taken
  // for a place marker, as it would be with chained calls.
  QString text = QStringLiteral("%1, %2, %3")
                     .arg(shot.name(), shot.taken().toString(QStringLiteral("HH:mm:ss")),
                          queue::sizeText(shot.bytes()));
  // Spoken, since the tile shows this only by its dimming and its last line.
  if (shot.importedBefore()) {
    text += tr(", imported before");
  }
  return text;
}

void ThumbnailGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const int top = verticalScrollBar()->value();
  // Rows are kept in content coordinates, so the exposed area is moved there for the search; tiles
  // are tested further down in the viewport's own.
  const QRect exposed = event->rect().translated(0, top);
  auto first = std::upper_bound(m_rows.cbegin(), m_rows.cend(), exposed.top(),
                                [](int value, const Row& row) { return value < row.y; });
  if (first != m_rows.cbegin()) {
    --first;
  }
  QFont headingFont = font();
  headingFont.setPixelSize(15);
  headingFont.setWeight(QFont::DemiBold);
  for (auto row = first; row != m_rows.cend() && row->y <= exposed.bottom(); ++row) {
    if (row->first < 0) {
      painter.setFont(headingFont);
      painter.setPen(theme::white(0.92));
      const QRect line(m_left, row->y - top, viewport()->width() - 2 * m_left, headingHeight);
      painter.drawText(line.adjusted(2, 0, 0, -6), Qt::AlignLeft | Qt::AlignBottom,
                       dayHeading(m_days[row->day]));
      continue;
    }
    for (qsizetype i = row->first; i < row->first + row->count; ++i) {
      const QRect rect = tileRect(i);
      if (rect.intersects(event->rect())) {
        paintTile(painter, i, rect);
      }
    }
  }
  if (m_loader != nullptr && !m_loaderStarted) {
    // Set before the timer fires, so that a second paint does not queue another start and
    // updateWanted gets past its guard. The zero timer runs once control is back in the event
    // loop, after this paint.
    m_loaderStarted = true;
    QTimer::singleShot(0, this, [this] { updateWanted(); });
  }
}

// Changes neither the grid nor the loader, so a tile can be drawn any number of times; save and
// restore keep its pen, font and opacity from the next one.
void ThumbnailGrid::paintTile(QPainter& painter, qsizetype item, const QRect& rect) const {
  const PreviewItem& shot = m_items[item];
  const bool before = shot.importedBefore();
  const bool checked = m_checked.value(item);
  painter.save();
  // The tile's surface and, for a selected tile, its ring; the current tile's ring in cyan.
  QPainterPath surface;
  surface.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(surface, theme::white(m_selected.value(item) ? 0.14 : 0.06));
  // A tile that is current while the grid has focus gets the cyan ring even when it is also
  // selected; without focus only the selection's violet ring is left.
  if (m_selected.value(item) || (item == m_current && hasFocus())) {
    const QColor ring = item == m_current && hasFocus() ? QColor::fromRgba(theme::accentCyan)
                                                        : QColor::fromRgba(theme::accentViolet);
    painter.setPen(QPen(ring, 2));
    painter.drawPath(surface);
  }
  // A shot imported before is dimmed until it is ticked again.
  painter.setOpacity(before && !checked ? importedBeforeOpacity : 1.0);

  const QRect picture(rect.x() + inset, rect.y() + inset, rect.width() - 2 * inset, pictureHeight);
  const QImage* image = m_loader != nullptr ? m_loader->thumbnail(item) : nullptr;
  if (image != nullptr && !image->isNull()) {
    // The size is fitted both ways, so a thumbnail smaller than the picture area is enlarged.
    QRect target(QPoint(), image->size().scaled(picture.size(), Qt::KeepAspectRatio));
    target.moveCenter(picture.center());
    painter.drawImage(target, *image);
  } else {
    QPainterPath frame;
    frame.addRoundedRect(QRectF(picture), 8, 8);
    painter.fillPath(frame, theme::white(0.05));
    // While a picture is still awaited the frame stays blank; the extension appears once the
    // loader reports there is none. A clip shows its mark from the start.
    const bool none = m_loader != nullptr && m_loader->hasNone(item);
    if (none || shot.isClip()) {
      QFont big = font();
      big.setPixelSize(18);
      big.setWeight(QFont::DemiBold);
      painter.setFont(big);
      painter.setPen(theme::white(0.40));
      painter.drawText(picture, Qt::AlignCenter,
                       shot.isClip() ? QStringLiteral("▶") : extensionOf(shot.name()));
    }
  }

  QFont small = font();
  small.setPixelSize(11);
  small.setWeight(QFont::DemiBold);
  painter.setFont(small);
  const QFontMetrics smallMetrics(small);
  // The pair's badge at the picture's top right, a clip's length at its bottom right.
  auto pill = [&](const QString& text, Qt::Alignment corner) {
    const int width = smallMetrics.horizontalAdvance(text) + 12;
    const int height = smallMetrics.height() + 4;
    const int x = picture.right() - width - 4;
    // Only the vertical part of `corner` is read: every pill sits at the right.
    const int y = corner & Qt::AlignTop ? picture.top() + 4 : picture.bottom() - height - 4;
    const QRectF box(x, y, width, height);
    QPainterPath path;
    path.addRoundedRect(box, height / 2.0, height / 2.0);
    painter.fillPath(path, QColor(0, 0, 0, 170));
    painter.setPen(theme::white(0.95));
    painter.drawText(box, Qt::AlignCenter, text);
  };
  if (shot.isRawPlusJpeg()) {
    pill(tr("RAW+JPEG"), Qt::AlignTop);
  }
  // The length is optional, and a clip without one gets no pill.
  if (shot.isClip() && shot.lead().durationMs) {
    pill(clipLength(*shot.lead().durationMs), Qt::AlignBottom);
  }

  // The check box at the picture's top left.
  const QRectF box(picture.left() + 6, picture.top() + 6, checkBoxSize, checkBoxSize);
  QPainterPath boxPath;
  boxPath.addRoundedRect(box, 5, 5);
  // The check box is drawn at full strength even on a dimmed tile, then the tile's own opacity is
  // put back for the text.
  painter.setOpacity(1.0);
  if (checked) {
    painter.fillPath(boxPath, QColor::fromRgba(theme::accentViolet));
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF check[] = {box.topLeft() + QPointF(5, 10.5), box.topLeft() + QPointF(8.5, 14),
                             box.topLeft() + QPointF(15, 6.5)};
    painter.drawPolyline(check, 3);
  } else {
    painter.fillPath(boxPath, QColor(0, 0, 0, 140));
    painter.setPen(QPen(theme::white(0.85), 1.5));
    painter.drawPath(boxPath);
  }
  painter.setOpacity(before && !checked ? importedBeforeOpacity : 1.0);

  // The name, then the time (or "Imported before").
  QFont nameFont = font();
  nameFont.setPixelSize(13);
  painter.setFont(nameFont);
  painter.setPen(theme::white(0.92));
  const QRect nameLine(rect.x() + inset, picture.bottom() + 6, picture.width(), 18);
  painter.drawText(
      nameLine, Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(nameFont).elidedText(shot.name(), Qt::ElideMiddle, nameLine.width()));
  QFont detailFont = font();
  detailFont.setPixelSize(12);
  painter.setFont(detailFont);
  const QRect detailLine(nameLine.x(), nameLine.bottom() + 2, nameLine.width(), 16);
  const QString time = shot.taken().toString(QStringLiteral("HH:mm:ss"));
  if (before) {
    painter.setPen(QColor::fromRgba(theme::skyBlue));
    painter.drawText(detailLine, Qt::AlignLeft | Qt::AlignVCenter, tr("Imported before"));
  } else {
    painter.setPen(theme::white(theme::secondaryTextOpacity));
    painter.drawText(detailLine, Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("%1 · %2").arg(time, queue::sizeText(shot.bytes())));
  }
  painter.restore();
}

// The width decides the number of columns and the height the scroll range, so both need a new
// layout.
void ThumbnailGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

// Runs whenever the bar's value changes, from the wheel as well as from moveCurrent and rearrange,
// which therefore bring the newly shown thumbnails in without more code.
void ThumbnailGrid::scrollContentsBy(int dx, int dy) {
  // What stays on screen is moved, not drawn again: only the strip scrolled in is painted.
  viewport()->scroll(dx, dy);
  updateWanted();
}

void ThumbnailGrid::toggleOne(qsizetype item) {
  setChecked(item, !isChecked(item));
}

// Replaces the selection with the tiles between the two, ends included and in either order: from 7
// to 3 selects 3 to 7. A negative `from`, meaning no anchor yet, selects `to` alone.
void ThumbnailGrid::selectRange(qsizetype from, qsizetype to) {
  if (from < 0) {
    from = to;
  }
  // minmax returns references to its arguments, so it needs these named variables and not
  // temporaries.
  const auto [low, high] = std::minmax(from, to);
  for (qsizetype i = 0; i < m_selected.size(); ++i) {
    m_selected[i] = i >= low && i <= high;
  }
  viewport()->update();
}

// An index out of range is ignored here, where moveCurrent would clamp it.
void ThumbnailGrid::setCurrentItem(qsizetype item) {
  if (item < 0 || item >= m_items.size()) {
    return;
  }
  m_anchor = item;
  moveCurrent(item, false);
}

// Needs at least one item: with none, the clamp's upper bound would be -1, below its lower one.
// With `extend` the anchor stays and the selection stretches from it; otherwise both collapse onto
// the new tile.
void ThumbnailGrid::moveCurrent(qsizetype to, bool extend) {
  to = std::clamp<qsizetype>(to, 0, m_items.size() - 1);
  m_current = to;
  if (extend) {
    selectRange(m_anchor, to);
  } else {
    m_anchor = to;
    selectRange(to, to);
  }
  // Scrolled so that the tile (and, at a day's first row, its heading) shows.
  const QRect rect = contentRect(to);
  QScrollBar* bar = verticalScrollBar();
  // The room is kept above whichever row the tile is in, and cut near the top so that the bar is
  // not sent below 0.
  const int headingRoom = rect.y() - headingHeight <= 0 ? rect.y() : headingHeight;
  if (rect.top() - headingRoom < bar->value()) {
    bar->setValue(rect.top() - headingRoom);
  } else if (rect.bottom() + spacing > bar->value() + viewport()->height()) {
    bar->setValue(rect.bottom() + spacing - viewport()->height());
  }
  viewport()->update();
  notifyFocus();
}

// A mixed selection becomes ticked throughout, and only a fully ticked one is cleared. With three
// selected and two ticked, the first call ticks the third and the next unticks all three. With
// nothing selected the current tile is toggled.
void ThumbnailGrid::toggleSelected() {
  bool allChecked = true;
  bool any = false;
  for (qsizetype i = 0; i < m_items.size(); ++i) {
    if (m_selected[i]) {
      any = true;
      allChecked = allChecked && m_checked[i];
    }
  }
  if (!any) {
    if (m_current >= 0) {
      toggleOne(m_current);
    }
    return;
  }
  // A second pass, so that the ticks are not changed while allChecked is still being worked out.
  for (qsizetype i = 0; i < m_items.size(); ++i) {
    if (m_selected[i]) {
      setChecked(i, !allChecked);
    }
  }
}

// A plain click makes the tile current and flips its tick; Shift and Ctrl change the selection
// only and leave the ticks alone.
void ThumbnailGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  // Focus comes first, because notifyFocus reports nothing while the grid is without it.
  setFocus(Qt::MouseFocusReason);
  const qsizetype item = itemAt(event->position().toPoint());
  if (item < 0) {
    return;
  }
  if (event->modifiers() & Qt::ShiftModifier) {
    moveCurrent(item, true);
  } else if (event->modifiers() & Qt::ControlModifier) {
    // The anchor moves too, so a later Shift click extends from this tile.
    m_current = m_anchor = item;
    m_selected[item] = !m_selected[item];
    viewport()->update();
    notifyFocus();
  } else {
    moveCurrent(item, false);
    toggleOne(item);
  }
}

void ThumbnailGrid::keyPressEvent(QKeyEvent* event) {
  if (m_items.isEmpty()) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  // With no current tile, positions are worked out from the first one.
  const qsizetype current = std::max<qsizetype>(m_current, 0);
  const qsizetype row = rowOf(current);
  const int column = row >= 0 ? int(current - m_rows[row].first) : 0;
  // The shot in the same column of the row of tiles `step` rows of tiles away.
  auto alongColumn = [&](int step) -> qsizetype {
    qsizetype r = row;
    int left = std::abs(step);
    while (left > 0) {
      const qsizetype next = r + (step > 0 ? 1 : -1);
      if (next < 0 || next >= m_rows.size()) {
        break;
      }
      r = next;
      // Headings are passed over without being counted as a step.
      if (m_rows[r].first >= 0) {
        --left;
      }
    }
    // Row 0 is a heading, so Up from the first row of tiles ends here and stays where it was.
    if (m_rows[r].first < 0) {
      return current;
    }
    // A shorter row gives its last tile: from column 4 into a row of three, min(4, 2) lands on the
    // third.
    return m_rows[r].first + std::min<qsizetype>(column, m_rows[r].count - 1);
  };
  // At least one row, even when the viewport is lower than a tile.
  const int pageRows = std::max(1, viewport()->height() / (tileHeight + spacing));
  switch (event->key()) {
    case Qt::Key_Left:
      // No check for the ends is needed: moveCurrent clamps, so Left on item 0 asks for -1 and
      // stays at 0.
      moveCurrent(m_current < 0 ? 0 : current - 1, extend);
      return;
    case Qt::Key_Right:
      moveCurrent(m_current < 0 ? 0 : current + 1, extend);
      return;
    case Qt::Key_Up:
      moveCurrent(alongColumn(-1), extend);
      return;
    case Qt::Key_Down:
      moveCurrent(m_current < 0 ? 0 : alongColumn(1), extend);
      return;
    case Qt::Key_PageUp:
      moveCurrent(alongColumn(-pageRows), extend);
      return;
    case Qt::Key_PageDown:
      moveCurrent(alongColumn(pageRows), extend);
      return;
    case Qt::Key_Home:
      moveCurrent(0, extend);
      return;
    case Qt::Key_End:
      moveCurrent(m_items.size() - 1, extend);
      return;
    case Qt::Key_Space:
      if (m_current < 0) {
        // This also selects the first tile, so toggleSelected has something to act on.
        moveCurrent(0, false);
      }
      toggleSelected();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Q_EMIT importRequested();
      return;
    default:
      break;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    // Selects every tile without ticking any; Space then toggles them together.
    m_selected.fill(true);
    if (m_current < 0) {
      m_current = 0;
    }
    viewport()->update();
    return;
  }
  // Escape, Tab and the rest belong to the dialog.
  event->ignore();
}

void ThumbnailGrid::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // Gives the keyboard a tile to start from the first time; a current tile from earlier is kept.
  if (m_current < 0 && !m_items.isEmpty()) {
    m_current = m_anchor = 0;
    m_selected[0] = true;
  }
  viewport()->update();
  notifyFocus();
}

void ThumbnailGrid::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // The cyan ring depends on hasFocus(), so the tiles are drawn again when focus goes.
  viewport()->update();
}

// Tells assistive technology which tile has the focus; the grid is a single widget, so the tile is
// named by its item index as a child.
void ThumbnailGrid::notifyFocus() {
  if (QAccessible::isActive() && hasFocus() && m_current >= 0) {
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(int(m_current));
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace corvanta::card_preview
