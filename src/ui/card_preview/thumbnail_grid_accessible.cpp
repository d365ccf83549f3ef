/*
 * Puts accessible interfaces in front of a grid that draws its own tiles: the installed factory
 * gives Qt a list for the grid, and the list makes one check box interface per tile on request.
 * Neither keeps a copy of the grid's state, so each query reads the grid afresh and an action goes
 * back through its public setters. A tile stands for a place, not a shot: after a rearrangement
 * the same interface speaks for the shot now there. Qt keeps the interface it first makes for a
 * widget, so the factory has to be installed before that.
 */
#include "ui/card_preview/thumbnail_grid_accessible.h"

#include "ui/card_preview/thumbnail_grid.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace corvanta::card_preview {

namespace {

// One tile: a check box without a widget of its own.
class TileAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  TileAccessible(ThumbnailGrid* grid, qsizetype item) : m_grid(grid), m_item(item) {}

  qsizetype item() const { return m_item; }

  // Fails once the grid is destroyed, or when it holds fewer shots than before: with 10 shots,
  // place 9 is valid and place 10 is not.
  bool isValid() const override { return m_grid && m_item < m_grid->items().size(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
  // Asks Qt for the grid's registered interface instead of building a second one, which would have
  // tiles of its own.
  QAccessibleInterface* parent() const override {
    return m_grid ? QAccessible::queryAccessibleInterface(m_grid.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) {
      return QString();
    }
    if (t == QAccessible::Name) {
      return m_grid->accessibleTextOf(m_item);
    }
    if (t == QAccessible::Description) {
      const PreviewItem& shot = m_grid->items()[m_item];
      return shot.relativePaths().join(QStringLiteral(", "));
    }
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) {
      return QRect();
    }
    // `tileRect` already counts the scrolling, so the corner is mapped from the viewport, not from
    // the grid: (4, 40) in a viewport whose corner is at (100, 200) on screen becomes (104, 240).
    const QRect local = m_grid->tileRect(m_item);
    return QRect(m_grid->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::CheckBox; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.checkable = true;
    state.checked = m_grid->isChecked(m_item);
    state.focusable = true;
    // Keyboard focus stays with the grid widget; the current tile reports it on the grid's behalf.
    state.focused = m_grid->hasFocus() && m_grid->currentItem() == m_item;
    state.selectable = true;
    state.selected = m_grid->isSelected(m_item);
    state.multiSelectable = true;
    state.offscreen = !m_grid->viewport()->rect().intersects(m_grid->tileRect(m_item));
    return state;
  }

  // The cast matters: with two base classes, the pointer handed out as `void*` must already point
  // at the action part.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
  QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
  void doAction(const QString& action) override {
    if (isValid() && (action == toggleAction() || action == pressAction())) {
      // As a click: the tile becomes the current and only selected one, and its check turns.
      m_grid->setCurrentItem(m_item);
      m_grid->setChecked(m_item, !m_grid->isChecked(m_item));
    }
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    return action == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
  }

private:
  QPointer<ThumbnailGrid> m_grid;
  qsizetype m_item;
};

// The grid: a list whose children are the tiles, made when first asked for and kept by id.
class GridAccessible final : public QAccessibleWidget {
public:
  explicit GridAccessible(ThumbnailGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}
  // Qt drops an interface by itself when its QObject dies, but tiles have no object, so the ids
  // registered in `child` are released here.
  ~GridAccessible() override {
    for (const QAccessible::Id id : std::as_const(m_tiles)) {
      QAccessible::deleteAccessibleInterface(id);
    }
  }

  int childCount() const override { return int(grid()->items().size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) {
      return nullptr;
    }
    // A tile asked for again must be the same interface, or a screen reader would lose its place.
    if (const auto found = m_tiles.constFind(index); found != m_tiles.cend()) {
      return QAccessible::accessibleInterface(*found);
    }
    auto* tile = new TileAccessible(grid(), index);
    m_tiles.insert(index, QAccessible::registerAccessibleInterface(tile));
    return tile;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* tile = dynamic_cast<const TileAccessible*>(child);
    return tile != nullptr && tile->isValid() ? int(tile->item()) : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = grid()->viewport()->mapFromGlobal(QPoint(x, y));
    const qsizetype item = grid()->itemAt(local);
    return item >= 0 ? child(int(item)) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    return grid()->hasFocus() && grid()->currentItem() >= 0 ? child(int(grid()->currentItem()))
                                                            : nullptr;
  }

private:
  ThumbnailGrid* grid() const { return static_cast<ThumbnailGrid*>(widget()); }

  mutable QHash<int, QAccessible::Id> m_tiles;
};

// Qt tries the factories with each class name up an object's inheritance; null passes the question
// on. Qt owns the returned interface.
QAccessibleInterface* gridFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(ThumbnailGrid::staticMetaObject.className())) {
    if (auto* grid = qobject_cast<ThumbnailGrid*>(object)) {
      return new GridAccessible(grid);
    }
  }
  return nullptr;
}

}  // namespace

void installThumbnailGridAccessible() {
  // The static's initialiser runs once, so further calls do nothing.
  static const bool installed = [] {
    QAccessible::installFactory(gridFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace corvanta::card_preview
