/*
 * Keeps a combo box filled from a list of presets and reports the user's choices by preset id.
 * setPresets() stores each preset's id, name and system flag in the entry's roles; EntryDelegate
 * reads the name and flag back to paint the open list. Choices travel the other way, from the
 * combo box's activated signal through the stored id to presetChosen. Updates made by code do not
 * take that path, so refilling the list never looks like a choice.
 */
#include "ui/transfer_card/preset_dropdown.h"

#include "ui/widgets/badge.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace corvanta {

namespace {

// Must stay Qt::UserRole: addItem() stores its second argument, the id, under that role.
constexpr int idRole = Qt::UserRole;
constexpr int systemRole = Qt::UserRole + 1;
constexpr int pillGap = 8;
constexpr int textPadding = 10;

// An entry of the list: the name, cut to leave room for the "Basic" pill of a system preset.
class EntryDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    const QString name = row.text;
    // With the text removed, the style draws only the row's background and selection; the name is
    // drawn by hand below, where its width can be limited.
    row.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);

    const bool system = index.data(systemRole).toBool();
    const QString pill = QObject::tr("Basic");
    const QSize pillSize = Badge::smallSize(pill, option.font);
    QRect text = option.rect.adjusted(textPadding, 0, -textPadding, 0);
    if (system) {
      // A row 200 wide with a pill 40 wide leaves 200 - 20 - 40 - 8 = 132 for the name.
      text.setRight(text.right() - pillSize.width() - pillGap);
    }
    const QString shown = option.fontMetrics.elidedText(name, Qt::ElideRight, text.width());
    painter->save();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter->restore();
    if (system) {
      // The pill follows the end of the shown name, not the row's edge, so short names keep it
      // close. The room was reserved before eliding, so a long name does not push it out.
      const QPoint pillAt(text.left() + option.fontMetrics.horizontalAdvance(shown) + pillGap,
                          option.rect.center().y() - pillSize.height() / 2 + 1);
      Badge::paintSmall(*painter, pillAt, pill, option.font);
    }
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 32));
    if (index.data(systemRole).toBool()) {
      // Must match the space paint() takes: a pill 40 wide adds 20 + 8 + 40 = 68 to the base
      // width.
      size.rwidth() +=
          2 * textPadding + pillGap + Badge::smallSize(QObject::tr("Basic"), option.font).width();
    }
    return size;
  }
};

}  // namespace

PresetDropdown::PresetDropdown(QWidget* parent) : FocusWheelComboBox(parent) {
  setItemDelegate(new EntryDelegate(this));
  // The width hint comes from the minimum length of 8 characters, not from the longest name, so a
  // long preset name cannot widen the card.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(8);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(height);
  setAccessibleName(tr("Preset"));
  setEnabled(false);
  // activated comes only from user interaction, and also when the entry already shown is picked
  // again, so presetChosen may repeat the current id.
  connect(this, &QComboBox::activated, this, [this](int index) {
    const QString id = itemData(index, idRole).toString();
    if (!id.isEmpty()) {
      Q_EMIT presetChosen(id);
    }
  });
}

void PresetDropdown::setPresets(const QList<TransferPreset>& presets,
                                const std::optional<QString>& shownId) {
  // Clearing, filling and selecting would each emit index changes; the blocker holds them back
  // until the function returns.
  const QSignalBlocker blocker(this);
  // The entries are filled again only when they changed: a choice of the user is announced while
  // the list is still in use.
  bool same = count() == presets.size();
  for (int i = 0; same && i < count(); ++i) {
    // Entries are compared position by position, so a new order, a rename or a changed system flag
    // also causes a refill.
    same = itemData(i, idRole).toString() == presets[i].id() && itemText(i) == presets[i].name() &&
           itemData(i, systemRole).toBool() == presets[i].isSystemPreset();
  }
  if (!same) {
    clear();
    for (const TransferPreset& preset : presets) {
      addItem(preset.name(), preset.id());
      setItemData(count() - 1, preset.isSystemPreset(), systemRole);
      setItemData(count() - 1, preset.name(), Qt::ToolTipRole);
    }
  }
  // With ids "a" and "b", asking for "b" selects 1, while an unknown id or none falls back to 0.
  // An empty list gets -1, which shownId() reports as no value.
  const int selected = shownId ? findData(*shownId, idRole) : -1;
  const int shown = selected >= 0 ? selected : 0;
  setCurrentIndex(presets.isEmpty() ? -1 : shown);
  setEnabled(!presets.isEmpty());
}

std::optional<QString> PresetDropdown::shownId() const {
  if (currentIndex() < 0) {
    return std::nullopt;
  }
  return currentData(idRole).toString();
}

void PresetDropdown::showPopup() {
  if (count() == 0) {
    return;
  }
  QComboBox::showPopup();
}

}  // namespace corvanta
