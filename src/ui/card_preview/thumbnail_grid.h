#pragma once

#include "services/preview/preview_items.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QRect>

namespace corvanta::card_preview {

class ThumbnailLoader;

// The shots of a card as a grid of tiles under one heading per day, drawn by itself so that a
// card of thousands of files costs only the tiles on screen. Each tile has a check box (checked:
// imported); tiles are also selected, for Space to toggle many at once.
//
// Mouse: a click toggles the tile's check and selects it alone; Shift-click selects the range from
// the last clicked or moved-to tile; Ctrl-click adds or removes one tile. Keys: the arrows move
// (Shift extends the range), Home and End go to the first and the last tile, Page Up and Page
// Down a screenful, Space toggles the selected tiles (checks them all unless all are checked),
// Ctrl+A selects every tile, Enter asks for the import (`importRequested`); Escape is left to the
// dialog. A screen reader meets each tile as a check box whose toggle action checks it as a click
// does (thumbnail_grid_accessible.h).
class ThumbnailGrid final : public QAbstractScrollArea {
  Q_OBJECT

public:
  static constexpr int tileWidth = 168;
  static constexpr int tileHeight = 180;
  static constexpr int pictureHeight = 120;
  static constexpr int spacing = 10;
  static constexpr int headingHeight = 40;
  static constexpr int margin = 4;
  static constexpr int checkBoxSize = 20;
  static constexpr qreal importedBeforeOpacity = 0.45;

  explicit ThumbnailGrid(QWidget* parent = nullptr);

  // The shots and their days; checks start as given (one per shot).
  void setItems(const QList<PreviewItem>& items, const QList<PreviewDay>& days,
                const QList<bool>& checked);
  void setLoader(ThumbnailLoader* loader);
  // The shot's files with their headers read: its tile shows the capture time, a clip its length.
  // The tile keeps its place.
  void describe(qsizetype item, const QList<ListedFile>& members);
  // The same shots in another order, under other days: the shot now at `i` was at `previous[i]`.
  // Checks, the selection and the current tile go with their shots; the current tile (else the
  // first one showing) stays where it shows in the window.
  void rearrange(const QList<PreviewItem>& items, const QList<PreviewDay>& days,
                 const QList<qsizetype>& previous);

  const QList<PreviewItem>& items() const { return m_items; }
  const QList<PreviewDay>& days() const { return m_days; }
  bool isChecked(qsizetype item) const { return m_checked.value(item); }
  void setChecked(qsizetype item, bool checked);
  // Sets every shot's check at once (All, None, New only).
  void setAllChecked(const QList<bool>& checked);
  const QList<bool>& checks() const { return m_checked; }
  bool isSelected(qsizetype item) const { return m_selected.value(item); }
  qsizetype currentItem() const { return m_current; }
  // Makes the shot the current one and the only selected one, and scrolls to it.
  void setCurrentItem(qsizetype item);

  // The tile's rectangle in the viewport's coordinates (scrolled).
  QRect tileRect(qsizetype item) const;
  // The shot under a point of the viewport; -1 for none.
  qsizetype itemAt(const QPoint& point) const;
  // The shots whose tiles show, at least in part, in reading order.
  QList<qsizetype> visibleItems() const;
  // The text a screen reader says for the tile: "IMG_0001.CR3, 14:05:09, 24.1 MB, imported before".
  QString accessibleTextOf(qsizetype item) const;
  // The heading of a day: "Thursday 7 March 2024 · 212 files · 5.1 GB".
  static QString dayHeading(const PreviewDay& day);

  QSize sizeHint() const override;

Q_SIGNALS:
  // A check changed (the user's or a call's).
  void checksChanged();
  // Enter.
  void importRequested();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  struct Row {
    qsizetype day = 0;
    qsizetype first = -1;  // the first shot of a row of tiles; -1 for a day's heading
    qsizetype count = 0;
    int y = 0;
  };

  int columns() const;
  void relayout();
  void updateWanted();
  // The tile's rectangle in the content's coordinates (not scrolled).
  QRect contentRect(qsizetype item) const;
  qsizetype rowOf(qsizetype item) const;
  void moveCurrent(qsizetype to, bool extend);
  void selectRange(qsizetype from, qsizetype to);
  void toggleSelected();
  void toggleOne(qsizetype item);
  void paintTile(QPainter& painter, qsizetype item, const QRect& rect) const;
  void notifyFocus();

  QList<PreviewItem> m_items;
  QList<PreviewDay> m_days;
  QList<bool> m_checked;
  QList<bool> m_selected;
  QList<Row> m_rows;
  QList<int> m_rowOfItem;
  int m_contentHeight = 0;
  int m_left = margin;  // where the rows begin: the columns are centred
  qsizetype m_current = -1;
  qsizetype m_anchor = -1;
  ThumbnailLoader* m_loader = nullptr;
  bool m_loaderStarted = false;  // the loader has been told what to load first
};

}  // namespace corvanta::card_preview
