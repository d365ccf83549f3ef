/*
 * Builds one clickable row for a transfer preset and paints its hover, press and focus states. The
 * constructor does nearly all the work: it keeps the preset's id, creates the child widgets from
 * the preset's values and lays them out, and nothing here refreshes them afterwards. Clicks on the
 * icon buttons leave as signals carrying the stored id, apart from the row's own click.
 * paintEvent() draws only the background and the focus ring; the children paint themselves on top.
 */
#include "ui/presets/preset_row.h"

#include "ui/icons.h"
#include "ui/presets/preset_text.h"
#include "ui/theme.h"
#include "ui/widgets/badge.h"
#include "ui/widgets/button_accessible.h"
#include "ui/widgets/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int markSize = 22;

// The button shows only an icon, so the name goes into both the tooltip and the accessible name.
// The parent owns the button.
QToolButton* iconButton(const QIcon& icon, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(icon);
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  button->setToolTip(name);
  button->setAccessibleName(name);
  return button;
}

}  // namespace

PresetRow::PresetRow(const TransferPreset& preset, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_id(preset.id()), m_summary(new ElidedLabel(this, 2)) {
  // One of a list, chosen by a click: a screen reader's press or toggle chooses it the same way.
  accessibility::clickOnEveryAction(this, QAccessible::RadioButton);
  // setChecked() has no effect on a button that is not checkable, so this comes first.
  // nextCheckState() does nothing, so a click leaves the state as set here.
  setCheckable(true);
  setChecked(selected);
  setText(preset.name());
  setAccessibleName(preset.name());
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  auto* mark = new QLabel(this);
  // Picked once from `selected`, as is the name's colour below; a later setChecked() would change
  // neither.
  mark->setPixmap(
      (selected ? icons::checkCircle(QColor::fromRgba(theme::selectedGreen)) : icons::circle())
          .pixmap(markSize, markSize));
  mark->setFixedSize(markSize, markSize);

  auto* name = new QLabel(preset.name(), this);
  name->setObjectName(QStringLiteral("presetName"));
  QFont bold = name->font();
  bold.setWeight(QFont::Bold);
  name->setFont(bold);
  QPalette namePalette = name->palette();
  namePalette.setColor(QPalette::WindowText, selected ? QColor(Qt::white) : theme::white(0.82));
  name->setPalette(namePalette);
  // A name with markup characters appears as typed; automatic detection could read it as rich
  // text.
  name->setTextFormat(Qt::PlainText);
  // As wide as the name where there is room; narrower (cut off) where there is not.
  name->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  // An explicit minimum replaces the label's own minimum size hint, which would keep the row from
  // getting narrower than the whole name.
  name->setMinimumWidth(1);
  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  title->addWidget(name, 0);
  if (preset.isSystemPreset()) {
    auto* pill = new Badge(tr("Basic"), true, this);
    pill->setObjectName(QStringLiteral("basicPill"));
    title->addWidget(pill);
  }
  title->addStretch(1);

  m_summary->setObjectName(QStringLiteral("presetSummary"));
  m_summary->setFullText(presetSummary(preset));
  QFont small = m_summary->font();
  // Nine tenths of the label's size: 10 points become 9.
  small.setPointSizeF(small.pointSizeF() * 0.9);
  m_summary->setFont(small);
  QPalette muted = m_summary->palette();
  muted.setColor(QPalette::WindowText, theme::white(theme::tertiaryTextOpacity));
  m_summary->setPalette(muted);
  // At most two lines, cut with an ellipsis; the whole text is in the tooltip.
  m_summary->setToolTip(m_summary->text());
  setAccessibleDescription(m_summary->text());

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addLayout(title);
  texts->addWidget(m_summary);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 10, 6, 10);
  layout->setSpacing(12);
  layout->addWidget(mark, 0, Qt::AlignVCenter);
  layout->addLayout(texts, 1);
  if (preset.isEditable()) {
    m_edit = iconButton(icons::pencil(), tr("Edit"), this);
    m_edit->setObjectName(QStringLiteral("editPresetButton"));
    // The id comes from m_id at the time of the click; `preset` is a reference that may be gone by
    // then.
    connect(m_edit, &QToolButton::clicked, this, [this] { Q_EMIT editRequested(m_id); });
    layout->addWidget(m_edit, 0, Qt::AlignVCenter);
  }
  if (preset.isDeletable()) {
    m_delete = iconButton(icons::bin(QColor::fromRgba(theme::dangerRed)), tr("Delete"), this);
    m_delete->setObjectName(QStringLiteral("deletePresetButton"));
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_id); });
    layout->addWidget(m_delete, 0, Qt::AlignVCenter);
  }
}

QString PresetRow::summary() const {
  return m_summary->text();
}

QStringList PresetRow::shownSummary() const {
  return m_summary->shownLines();
}

QSize PresetRow::sizeHint() const {
  return layout()->sizeHint();
}

QSize PresetRow::minimumSizeHint() const {
  return layout()->minimumSize();
}

void PresetRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  qreal fill = 0;
  // Pressed wins over hovered; at rest fill stays 0 and no background is drawn.
  if (isDown()) {
    fill = 0.10;
  } else if (underMouse()) {
    fill = 0.05;
  }
  if (fill > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::white(fill));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
  }
  if (hasFocus()) {
    // Inset by 1 so that the 1.5-wide pen, which reaches 0.75 beyond its path, is not clipped at
    // the row's edge.
    painter.setPen(QPen(QColor::fromRgba(theme::accentViolet), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
  }
}

}  // namespace corvanta
